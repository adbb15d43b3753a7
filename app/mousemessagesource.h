#pragma once
// Turns the Qt mouse and screen events of one top-level window into the native
// messages its edge-resizing, title-bar and display logic was written for, and
// hands them to the application object, which routes them as it routes every
// native message.

#include <QObject>
#include <QPointer>

class QScreen;
class QWidget;

class MouseMessageSource : public QObject
{
    Q_OBJECT
public:
    // Watches window's native window (created here when needed).
    explicit MouseMessageSource(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchPrimaryScreen(QScreen *screen);

    QPointer<QWidget> m_window;
    QPointer<QScreen> m_primary;
};

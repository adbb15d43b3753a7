#pragma once
// The selection rectangle of an item view: its rectangle in view coordinates
// and whether it is being drawn. The view paints it; the band only asks the
// view to repaint what it covered and covers.

#include <QObject>
#include <QRect>

class QAdvancedView;

class QAdvancedRubberBand : public QObject
{
    Q_OBJECT
public:
    explicit QAdvancedRubberBand(QAdvancedView *view);

    bool isActive() const { return m_active; }
    QRect bandRect() const { return m_bandRect; }
    void setBandRect(const QRect &rect);
    void setActive(bool active);
    void activate() { setActive(true); }
    void deactivate() { setActive(false); }

private:
    QAdvancedView *m_view;
    QRect m_bandRect;
    QRect m_previousRect;
    bool m_active = false;
};

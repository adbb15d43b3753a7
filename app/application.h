#pragma once
// The application object: delays the end of the event loop by two seconds,
// tracks whether the program is the active application and routes every
// native message to the main window.

#include <QApplication>
#include <QTimer>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    bool isQuitting() const { return m_quitting; }
    QTimer *quitTimer() { return &m_quitTimer; }

protected:
    bool event(QEvent *event) override;

private slots:
    void onDelayClose();

private:
    bool m_quitting = false;
    QTimer m_quitTimer;
};

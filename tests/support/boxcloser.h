#pragma once
// Closes every information box that opens while it lives, noting its text
// and object name, so that a test can drive a page whose errors show boxes.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace velto::test
{

class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible() && !box->buttons().isEmpty()) {
                    texts << box->text();
                    names << box->objectName();
                    box->buttons().first()->click();
                }
            }
        });
        m_poll.start(10);
    }
    QStringList texts;
    QStringList names;

private:
    QTimer m_poll;
};

} // namespace velto::test

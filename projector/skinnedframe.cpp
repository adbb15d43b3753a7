#include "skinnedframe.h"

#include "appglobals.h"
#include "uistringtable.h"

#include <QDialog>
#include <QMessageBox>
#include <QPainter>

namespace skinned {

void makeFrameless(QDialog *dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint | Qt::Tool);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
}

void paintBackground(QDialog *dialog, const QPixmap &background)
{
    QPainter painter(dialog);
    painter.drawPixmap(dialog->rect(), background);
}

void scaleFonts(std::initializer_list<QWidget *> widgets)
{
    if (ScreenDpi <= BaseDpi)
        return;
    for (QWidget *widget : widgets) {
        QFont font = widget->font();
        font.setPointSize(scaledPointSize(font.pointSize()));
        widget->setFont(font);
    }
}

void information(QWidget *parent, int textId)
{
    QMessageBox box(QMessageBox::Information, uiString(3001), uiString(textId), QMessageBox::NoButton,
                    parent);
    box.addButton(uiString(2016), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace skinned

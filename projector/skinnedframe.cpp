#include "skinnedframe.h"

#include "appglobals.h"
#include "qmoveobject.h"
#include "uistringtable.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QPainter>

namespace skinned
{

void makeFrameless(QDialog *dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint | Qt::Tool);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
}

QMoveObject *dress(QDialog *dialog, QPixmap &background, const QString &image, QWidget *titleArea,
                   QPushButton *ok, QPushButton *cancel)
{
    makeFrameless(dialog);
    background.load(image);
    auto *mover = new QMoveObject(dialog);
    titleArea->installEventFilter(mover);
    ok->setText(uiString(2016));
    cancel->setText(uiString(2017));
    return mover;
}

void makePasswordField(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(32);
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

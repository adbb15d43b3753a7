#include "skinnedframe.h"

#include "appglobals.h"
#include "dmrplayercontroller.h"
#include "qmoveobject.h"
#include "uistringtable.h"

#include <QApplication>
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

QMessageBox *notice(QWidget *parent, int textId, const char *name)
{
    // These boxes open from timers and the projector's answers, maybe in the
    // middle of a binding. A modal one would keep the user from Exit for as
    // long as it shows, and its loop would hold the program's end.
    const ProjectorBinding *binding = DMRPlayerController::instance()->binding();
    if (binding->state() == ProjectorBinding::State::Leaving)
        return nullptr;
    // A dialog the user runs meanwhile (the projector panel, the Remote)
    // blocks every window but its own: the box goes over it, or it could not
    // be closed before the dialog is.
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = new QMessageBox(QMessageBox::Information, uiString(3001), uiString(textId),
                                QMessageBox::NoButton, modal ? modal : parent);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->addButton(uiString(2016), QMessageBox::AcceptRole);
    QObject::connect(binding, &ProjectorBinding::stateChanged, box, [box](ProjectorBinding::State state) {
        if (state == ProjectorBinding::State::Leaving)
            box->reject();
    });
    box->show();
    return box;
}

} // namespace skinned

#pragma once
// Asks the user to confirm a message: exec() answers Accepted for OK and
// Rejected for Cancel or the close button.

#include "ui_messagedialog.h"

#include <QDialog>
#include <QPixmap>

class QMoveObject;

class MessageDialog : public QDialog, public Ui::MessageDialog
{
    Q_OBJECT
public:
    MessageDialog(const QString &title, const QString &information, QWidget *parent = nullptr);
    ~MessageDialog() override;

    // For a message that only informs.
    void hideCancelButton();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    QMoveObject *m_mover = nullptr;
};

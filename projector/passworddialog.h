#pragma once
// Asks for the projector password that the control channel answers the
// projector's challenge with, and stores it (sealed) in the settings.

#include "ui_inputdialog.h"

#include <QDialog>
#include <QPixmap>

class QMoveObject;

class PasswordDialog : public QDialog, public Ui::InputDialog
{
    Q_OBJECT
public:
    enum Mode { ProjectorPasswordMode = 0 };

    PasswordDialog(QWidget *parent, int mode);
    ~PasswordDialog() override;

signals:
    // Declared alongside the name dialog's; this dialog never emits them.
    void sigSendPassWord(QString password);
    void sigDisplayModeChange(int mode);

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    int m_mode;
    QMoveObject *m_mover = nullptr;
};

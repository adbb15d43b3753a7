#pragma once
// Asks for a name and a password to sign in to a projector and hands both on
// in sigAuthenticate. Kept with its form; no road of the program opens it.

#include "ui_logindialog.h"

#include <QDialog>
#include <QPixmap>

class QMoveObject;

class LoginDialog : public QDialog, public Ui::LoginDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

signals:
    void sigAuthenticate(QString name, QString password);

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    QMoveObject *m_mover = nullptr;
};

#pragma once
// Asks for the user name that other presenters see (mode 1) or for the
// projector's moderator password (mode 0), which it sends and then waits up
// to ten seconds for the projector's verdict.

#include "ui_inputdialog.h"

#include <QDialog>
#include <QPixmap>
#include <QTimer>

class QMoveObject;

class InputDialog : public QDialog, public Ui::InputDialog
{
    Q_OBJECT
public:
    enum Mode { ModeratorPasswordMode = 0, UserNameMode = 1 };
    // How long a sent moderator password waits for its answer.
    static constexpr int ReplyTimeoutMs = 10000;

    InputDialog(QWidget *parent, int mode, Qt::WindowFlags flags = {});
    ~InputDialog() override;

signals:
    void sigSendPassWord(QString password);
    void sigDisplayModeChange(int mode);

public slots:
    void accept() override;
    void onEditPasswordTextChanged(QString text);
    void onSetModeRatorRet(int result, int mode);
    void checkPassWordTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setWaiting(bool waiting);

    QPixmap m_background;
    int m_mode;
    QString m_curName;
    QTimer m_replyTimer;
    QMoveObject *m_mover = nullptr;
};

#pragma once
// The home-page popup: one line for the address, a button that fetches the
// address of the page now shown, Cancel and OK. Only OK stores the setting.

#include "ui_webpopups.h"

#include <QDialog>
#include <QPixmap>

class QMoveObject;

class WebSettingDialog : public QDialog, public Ui::WebSettingClass
{
    Q_OBJECT
public:
    explicit WebSettingDialog(QWidget *parent);

signals:
    void sigUseCurBtnClick();
    void sigDialogHide();

public slots:
    void onShow();
    void onHide();
    void onClose() { onHide(); }
    void onCancelBtnClick() { onHide(); }
    void onOKBtnClick();
    void onUseCurBtnClick() { emit sigUseCurBtnClick(); }
    void onGetCurUrlRet(const QString &url);

    // Escape and the window's close come here: they hide the popup like its
    // close button, so the web page hears of it too.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    QMoveObject *m_mover = nullptr;
};

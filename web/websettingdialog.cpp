/*
 * Runs the home-page popup. The constructor builds the form, sets its texts and connects the
 * buttons; onShow then loads the stored address and blocks in exec until the popup is hidden. OK
 * stores the line's text before it joins Cancel and the close button in onHide, while reject
 * handles the other ways out. Both paths emit sigDialogHide while the popup is still visible.
 */
#include "websettingdialog.h"

#include "appglobals.h"
#include "appmodule.h"
#include "qmoveobject.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QEvent>
#include <QPainter>

WebSettingDialog::WebSettingDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()),
      m_background(QStringLiteral(":/PC_Web/images/PC_Web/setting_bg.png"))
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Leaves the window see-through where nothing is painted, so the background has to come from
    // paintEvent.
    setAttribute(Qt::WA_TranslucentBackground);
    homePageLineEdit->installEventFilter(this);
    showWindowTitle(titleLabel, uiString(9004));
    useCurPageBtn->setText(uiString(9006));
    okBtn->setText(uiString(2016));
    cancelBtn->setText(uiString(2017));
    closeBtn->setAccessibleName(uiString(2017));
    closeBtn->setToolTip(uiString(2017));
    homePageLineEdit->setAccessibleName(uiString(9004));
    homePageLineEdit->setMaxLength(2047);
    for (QWidget *w : {static_cast<QWidget *>(titleLabel), static_cast<QWidget *>(useCurPageBtn),
                       static_cast<QWidget *>(okBtn), static_cast<QWidget *>(cancelBtn)}) {
        // Scales the sizes that setupUi gave (14 for the title, 12 for the buttons), so it must
        // run after setupUi, and only once.
        QFont f = w->font();
        f.setPointSize(scaledPointSize(f.pointSize()));
        w->setFont(f);
    }
    m_mover = new QMoveObject(this);
    titleFrame->installEventFilter(m_mover);
    connect(closeBtn, &QPushButton::clicked, this, &WebSettingDialog::onClose);
    connect(useCurPageBtn, &QPushButton::clicked, this, &WebSettingDialog::onUseCurBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &WebSettingDialog::onCancelBtnClick);
    connect(okBtn, &QPushButton::clicked, this, &WebSettingDialog::onOKBtnClick);
}

void WebSettingDialog::onShow()
{
    QString home;
    if (AppModule *hub = AppModule::instance())
        home = hub->homePage();
    if (home.isEmpty())
        home = QStringLiteral("about:blank");
    // The line is filled and focused before exec, because exec does not return until the popup is
    // hidden.
    homePageLineEdit->setText(home);
    activateWindow();
    homePageLineEdit->setFocus();
    exec();
}

void WebSettingDialog::onHide()
{
    emit sigDialogHide();
    hide();
}

void WebSettingDialog::reject()
{
    // Once onHide has hidden the popup, a later reject must not send the signal a second time.
    if (isVisible())
        emit sigDialogHide();
    QDialog::reject();
}

void WebSettingDialog::onOKBtnClick()
{
    if (AppModule *hub = AppModule::instance())
        hub->setHomePage(homePageLineEdit->text());
    onHide();
}

// Overwrites whatever the user has typed; an address longer than 2047 characters is cut by the
// line's limit.
void WebSettingDialog::onGetCurUrlRet(const QString &url)
{
    homePageLineEdit->setText(url);
}

bool WebSettingDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The line's own sheet wins over the dialog's for border-image only; colour and padding still
    // come from the dialog's. The event is watched, not consumed, so focus handling goes on as
    // usual.
    if (watched == homePageLineEdit) {
        if (event->type() == QEvent::FocusIn)
            homePageLineEdit->setStyleSheet(
                QStringLiteral("border-image: url(:/PC_Web/images/PC_Web/textbox_focus.png);"));
        else if (event->type() == QEvent::FocusOut)
            homePageLineEdit->setStyleSheet(
                QStringLiteral("border-image: url(:/PC_Web/images/PC_Web/textbox_n.png);"));
    }
    return QDialog::eventFilter(watched, event);
}

void WebSettingDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Stretches the picture to the whole window, whatever the picture's own size.
    painter.drawPixmap(rect(), m_background);
}

/*
 * Turns three kinds of input into one picture of the projection state: device notices that fill
 * the projector list, button clicks, and signals from the player facade. Display changes for this
 * PC run through onUpdateDisplay, which passes mode and position to the facade and redraws the
 * boxes with this PC's name. m_role splits many handlers: a participant's boxes show its own
 * place, a moderator's show the other PCs and are refilled by onGetDMCListRet. List answers are
 * thrown away outside the moderator role, so the role must be set before a list is asked for.
 */
#include "setting.h"

#include "appglobals.h"
#include "appmodule.h"
#include "deviceitem.h"
#include "dmcagentimpl.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "inputdialog.h"
#include "participant.h"
#include "peertext.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "uistringtable.h"
#include "utilities.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QTimer>
#include <QTimerEvent>

// setupUi must run before any widget is touched, and m_player must be set before onUpdateDisplay,
// which uses it without a check. The facade's display signals are connected only after that first
// update, so nothing emitted during it comes back into the half-built panel.
Setting::Setting(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_moveObject = new QMoveObject(this);

    setupUi(this);
    skinned::makeFrameless(this);
    m_background.load(QStringLiteral(":/PC_Setting/images/PC_Setting/panel.png"));
    showWindowTitle(Label_FakeTitle, uiString(2012));
    Btn_Tab0->setText(uiString(2014));
    Btn_Tab1->setText(uiString(2015));
    hintLabel->setText(uiString(3017));
    Label_Note->setText(uiString(3019));
    label_MMode->setText(uiString(3012));
    PBtn_ChangeUserName->setText(QStringLiteral("  ") + uiString(3004));
    label_PMode->setText(uiString(3013));
    Label_Note_Presenter->setText(uiString(3020));
    Btn_Clear->setText(uiString(3018));
    label_Display->setText(uiString(3015));

    // Created without a parent: m_deviceManagers owns it and the destructor deletes it.
    auto *manager = new CDMRDeviceManager();
    m_deviceManagers.append(manager);
    connect(manager, &CBaseDeviceManager::deviceAdded, this, &Setting::onDeviceAdded);
    connect(manager, &CBaseDeviceManager::deviceRemoved, this, &Setting::onDeviceRemoved);

    onTab0(true);

    m_player = DMRPlayerController::instance();
    // The mode and position the facade holds are read first and then sent through the normal
    // update path, which also checks the matching mode button and puts this PC's name in its box.
    m_displayMode = m_player->onGetDisplayMode();
    m_screenIndex = m_player->onGetScreenIndex();
    onUpdateDisplay(m_displayMode, m_screenIndex, true);

    // The moderator flow is built whole, but the switch that starts it stays
    // off limits until the projectors' side of it is settled.
    Btn_Switch->setEnabled(false);
    Btn_Clear->setEnabled(false);
    AppModule *hub = AppModule::instance();
    Btn_Switch_PM->setChecked(hub && hub->presenterMode() == 1);

    connect(m_player, &DMRPlayerController::sigNotifyRet, this, &Setting::onNotifyRet);
    connect(m_player, &DMRPlayerController::sigCurDMRLost, this, &Setting::onDMRLost);
    connect(m_player, &DMRPlayerController::sigFileServerFailed, this, &Setting::sayFileServerFailed);
    // Page 1 stands for an empty projector list. onDeviceAdded turns to page 0, and
    // onDeviceRemoved turns back once the last row is gone.
    stackedWidget->setCurrentIndex(1);
    // An event filter sees only the events of the object it is installed on, so the frame and the
    // label each need it for dragging.
    titleFrame->installEventFilter(m_moveObject);
    Label_FakeTitle->installEventFilter(m_moveObject);
    applyLanguageSkins(UiLanguage);
    scaleFonts();
    connect(m_player, &DMRPlayerController::sigGetDisplayModeRet, this, &Setting::onGetDisplayModeRet);
    connect(m_player, &DMRPlayerController::sigDisplayChanged, this, &Setting::onDisplayChanged);
    connect(m_player, &DMRPlayerController::sigPresenterChanged, this, &Setting::onPresenterChanged);
    if (DMCAgentImpl *agent = hub ? hub->dmcAgent() : nullptr)
        connect(agent, &DMCAgentImpl::sigDmrNameRet, this, &Setting::onDmrNameRet);
    hintLabel->setText(uiString(3017));
}

Setting::~Setting()
{
    // No device notice may arrive while the rows go.
    for (CBaseDeviceManager *manager : std::as_const(m_deviceManagers)) {
        manager->disconnect(this);
        delete manager;
    }
    m_deviceManagers.clear();
    // The picker has no parent, so it must be deleted by hand. It goes before the participant rows
    // it may still list; when none is open the pointer is null and the delete does nothing.
    delete m_picker;
    // Deleting a list item takes it out of its list widget. Done here, while the widget still
    // lives, it keeps the widget from deleting the same rows again later.
    qDeleteAll(m_deviceItems);
    m_deviceItems.clear();
    qDeleteAll(m_dmcItems);
    m_dmcItems.clear();
}

QToolButton *Setting::screenBox(int position) const
{
    // Null is a normal answer: a participant without a box has position -1. markBox ignores null,
    // so its callers can pass a position through unchecked; other callers test the result.
    switch (position) {
    case 0:
        return TBtnBox1;
    case 1:
        return TBtnBox2;
    case 2:
        return TBtnBox3;
    case 3:
        return TBtnBox4;
    default:
        return nullptr;
    }
}

void Setting::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, width(), height(), m_background);
}

void Setting::keyPressEvent(QKeyEvent *event)
{
    // Caught before QDialog sees it: the base class would only call reject(), and
    // sigPopDialogClose and the return to the first tab would be skipped.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        onClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- tabs, showing and closing ---------------------------------------------

void Setting::onTab0(bool)
{
    // Both buttons are set by hand because code calls this too: onClose and onHide use it so that
    // the panel opens on its first tab next time.
    Btn_Tab0->setChecked(true);
    Btn_Tab1->setChecked(false);
    Stk_Main->setCurrentIndex(0);
}

void Setting::onTab1(bool)
{
    Btn_Tab1->setChecked(true);
    Btn_Tab0->setChecked(false);
    Stk_Main->setCurrentIndex(1);
}

void Setting::onClose()
{
    // The flag falls before the signal, so slots called by it already see the panel as closed.
    // close() comes last and ends the exec() that onShow is waiting in.
    SettingDialogOpen = false;
    emit sigPopDialogClose(false);
    onTab0(true);
    close();
}

void Setting::sayFileServerFailed()
{
    // Said while a binding may still be under way, maybe by itself after a
    // drop: a box with a loop of its own would hold the binding's next steps
    // and Exit behind it.
    if (m_fileServerBox && m_fileServerBox->isVisible())
        return;
    // The box deletes itself when closed, which sets this QPointer to null, so the test above
    // never meets a dead box. During Exit notice() returns null and nothing is shown.
    m_fileServerBox = skinned::notice(this, 3030, "fileServerBox");
}

void Setting::onShow()
{
    SettingDialogOpen = true;
    // A second show without onHide in between must not leave the earlier timer running under an id
    // nobody remembers.
    if (m_nameTimer)
        killTimer(m_nameTimer);
    m_nameTimer = startTimer(NamePollMs);
    // Escape is the close button (keyPressEvent), but the window system's
    // close ends the modal run through reject() alone: the flag must not
    // outlive the run whichever way it ends.
    const auto closed = qScopeGuard([] { SettingDialogOpen = false; });
    exec();
}

void Setting::onHide()
{
    SettingDialogOpen = false;
    if (m_nameTimer)
        killTimer(m_nameTimer);
    // Zero means "no poll running", both for timerEvent and for namePollRunning().
    m_nameTimer = 0;
    onTab0(true);
    hide();
}

// ---- projector list ----------------------------------------------------------

void Setting::onDeviceAdded(CBaseDevice *device)
{
    if (!device)
        return;
    // The text gets the list's width less 55 pixels: a list 255 pixels wide leaves 200 for the
    // name, and a longer one is elided.
    const QString text = elideText(listWidget->fontMetrics(), listWidget->width() - 55,
                                   peertext::shownName(device->name()), nullptr);
    auto *row = new CDeviceItem(text, device);
    // The device id is the key by which removal and clicks find the row again.
    m_deviceItems.insert(device->id(), row);
    row->setSizeHint(QSize(50, 50));
    listWidget->addItem(row);
    stackedWidget->setCurrentIndex(0);
}

void Setting::onDeviceRemoved(CBaseDevice *device)
{
    if (device) {
        if (CDeviceItem *row = m_deviceItems.value(device->id(), nullptr)) {
            // Emitted while the row still exists, because the renderer is reached through the
            // row's device. Only then is the row dropped from the map and deleted, which also
            // removes it from the list widget.
            emit sigDMRRemoved(static_cast<CDMRDevice *>(row->device())->renderer());
            m_deviceItems.remove(device->id());
            delete row;
        }
    }
    if (m_deviceItems.isEmpty())
        stackedWidget->setCurrentIndex(1);
}

void Setting::onClickListWidget(QModelIndex index)
{
    auto *clicked = dynamic_cast<CDeviceItem *>(listWidget->item(index.row()));
    if (!clicked || !clicked->device())
        return;
    // The row is looked up again by device id, so a click selects a projector only while
    // m_deviceItems still knows it.
    if (CDeviceItem *row = m_deviceItems.value(clicked->device()->id(), nullptr))
        emit sigDMRSelected(static_cast<CDMRDevice *>(row->device())->renderer());
}

void Setting::timerEvent(QTimerEvent *event)
{
    // Timers other than the name poll belong to the base class.
    if (event->timerId() != m_nameTimer || m_nameTimer == 0) {
        QDialog::timerEvent(event);
        return;
    }
    AppModule *hub = AppModule::instance();
    DMCAgentImpl *agent = hub ? hub->dmcAgent() : nullptr;
    if (!agent)
        return;
    // Asks for the name of each listed projector by its UDN. The answers come later, in no assumed
    // order, and onDmrNameRet matches them by that UDN.
    for (int i = 0; i < listWidget->count() && i < m_deviceItems.size(); ++i) {
        auto *row = dynamic_cast<CDeviceItem *>(listWidget->item(i));
        YRGUPNP_MediaRenderDesc *renderer =
            row && row->device() ? static_cast<CDMRDevice *>(row->device())->renderer() : nullptr;
        if (renderer && renderer->szUDN)
            agent->sendGetDmrName(renderer->szUDN);
    }
}

void Setting::onDmrNameRet(QStringList list)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "onDmrNameRet===";
    // Element 1 is the UDN and element 2 the name, so an answer with fewer than three elements
    // cannot be used.
    if (list.size() < 3)
        return;
    for (CDeviceItem *row : std::as_const(m_deviceItems)) {
        YRGUPNP_MediaRenderDesc *renderer =
            row->device() ? static_cast<CDMRDevice *>(row->device())->renderer() : nullptr;
        if (renderer && renderer->szUDN && QString::fromUtf8(renderer->szUDN) == list.at(1))
            row->setText(peertext::shownName(list.at(2)));
    }
}

// ---- display mode and screen position --------------------------------------

void Setting::showFourBoxes(bool four)
{
    // Either the four boxes or the single one shows, never both.
    for (int p = 0; p < 4; ++p)
        screenBox(p)->setVisible(four);
    TBtnBoxSingle->setVisible(!four);
}

void Setting::markBox(QToolButton *box, const QString &text)
{
    if (!box)
        return;
    // An ampersand in a button's text would be taken as a shortcut mark, so names are passed
    // through mnemonicFree first.
    box->setText(peertext::mnemonicFree(text));
    // The "value" property tells the style whether the box is taken: "1" with a name, "0" when the
    // text is empty.
    restyleWidget(box, "value", text.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
}

void Setting::clearBoxes()
{
    markBox(TBtnBoxSingle, QString());
    for (int p = 0; p < 4; ++p)
        markBox(screenBox(p), QString());
}

// Shows and applies this PC's own place. It does not store its arguments in m_displayMode and
// m_screenIndex: callers set those themselves, before the call.
void Setting::onUpdateDisplay(int displayMode, int screenIndex, bool save)
{
    AppModule *hub = AppModule::instance();
    // The old values are read before the facade is told the new ones, since the hub may hold the
    // new ones afterwards. With the hub at mode 0, position 0, a call with (1, 2) emits
    // sigScreenChange and a call with (0, 0) does not. Without a hub, both old values count as 0.
    const int oldMode = hub ? hub->displayMode() : 0;
    const int oldIndex = hub ? hub->screenIndex() : 0;
    m_player->onSetDisplayMode(displayMode, save);
    m_player->onSetScreenIndex(screenIndex, save);
    if (oldMode != displayMode || oldIndex != screenIndex)
        emit sigScreenChange(true);
    label_Display->setText(uiString(3015));

    const QString name = hub ? hub->dmcName() : QString();
    if (displayMode == 1) {
        TBtn_Four->setChecked(true);
        showFourBoxes(true);
        for (int p = 0; p < 4; ++p)
            markBox(screenBox(p), QString());
        if (QToolButton *box = screenBox(screenIndex)) {
            // Not done through markBox: the name is first cut to the box (120 pixels of content
            // leave 100 for text), and the box counts as taken even if the name is empty.
            box->setText(peertext::mnemonicFree(
                elideText(box->fontMetrics(), box->contentsRect().width() - 20, name, nullptr)));
            restyleWidget(box, "value", QStringLiteral("1"));
        }
        // Presenter mode can be switched only in one-way display; the other branch enables the
        // button again.
        Btn_Switch_PM->setEnabled(false);
    } else {
        TBtn_One->setChecked(true);
        showFourBoxes(false);
        TBtnBoxSingle->setText(peertext::mnemonicFree(elideText(
            TBtnBoxSingle->fontMetrics(), TBtnBoxSingle->contentsRect().width() - 40, name, nullptr)));
        restyleWidget(TBtnBoxSingle, "value", QStringLiteral("1"));
        Btn_Switch_PM->setEnabled(true);
    }
}

void Setting::onClickBtnOne()
{
    if (m_displayMode == 0)
        return;
    showFourBoxes(false);
    m_displayMode = 0;
    // A moderator changes the projector's mode and not this PC's place: the box is emptied for the
    // others' names, m_screenIndex stays, and the mode is passed on with save false.
    if (m_role == ModeratorRole) {
        markBox(TBtnBoxSingle, QString());
        m_player->setRendererDisplayMode(0);
        m_player->onSetDisplayMode(0, false);
        return;
    }
    // One-way display has only position 0.
    m_screenIndex = 0;
    onUpdateDisplay(0, 0, true);
}

void Setting::onClickBtnFour()
{
    if (m_displayMode == 1)
        return;
    showFourBoxes(true);
    m_displayMode = 1;
    if (m_role == ModeratorRole) {
        for (int p = 0; p < 4; ++p)
            markBox(screenBox(p), QString());
        m_player->setRendererDisplayMode(1);
        m_player->onSetDisplayMode(1, false);
        return;
    }
    // The position is kept. After a participant's onClickBtnOne it is 0, so the first of the four
    // boxes gets this PC's name.
    onUpdateDisplay(1, m_screenIndex, true);
}

void Setting::onBtnBox(int position)
{
    // The same click means two things: a moderator picks who is shown in the box, a participant
    // moves itself there. A participant's click on its own box does nothing.
    if (m_role == ModeratorRole) {
        onShowParticipant(m_displayMode, position);
        return;
    }
    if (position == m_screenIndex)
        return;
    m_screenIndex = position;
    onUpdateDisplay(m_displayMode, position, true);
}

void Setting::onBtnBox1()
{
    onBtnBox(0);
}
void Setting::onBtnBox2()
{
    onBtnBox(1);
}
void Setting::onBtnBox3()
{
    onBtnBox(2);
}
void Setting::onBtnBox4()
{
    onBtnBox(3);
}

void Setting::onBtnBoxSingle()
{
    // A participant has nowhere to move in one-way display, so only a moderator's click does
    // something.
    if (m_role == ModeratorRole)
        onShowParticipant(m_displayMode, 0);
}

void Setting::onBtnChangeUserName()
{
    {
        InputDialog dialog(nullptr, InputDialog::UserNameMode);
        dialog.exec();
    }
    // onUpdateDisplay reads the name anew, so the box shows the changed one. A moderator's boxes
    // hold other participants' names and must not be overwritten with this PC's.
    if (m_role == ParticipantRole)
        onUpdateDisplay(m_displayMode, m_screenIndex, true);
}

void Setting::onGetDisplayModeRet(int mode)
{
    if (m_role == ModeratorRole) {
        onDisplayModeChange(mode);
        return;
    }
    m_displayMode = mode;
    // The stored position counts only in four-way display; one-way forces it to 0.
    m_screenIndex = mode == 0 ? 0 : m_player->onGetScreenIndex();
    onUpdateDisplay(m_displayMode, m_screenIndex, true);
}

void Setting::onDisplayModeChange(int mode)
{
    // Also reached from the password dialog, through sigDisplayModeChange. Unlike onUpdateDisplay
    // it leaves the boxes empty: the next participant list fills them.
    m_displayMode = mode;
    if (mode == 0) {
        TBtn_One->setChecked(true);
        showFourBoxes(false);
        markBox(TBtnBoxSingle, QString());
        m_player->onSetDisplayMode(0, false);
    } else {
        TBtn_Four->setChecked(true);
        showFourBoxes(true);
        for (int p = 0; p < 4; ++p)
            markBox(screenBox(p), QString());
        m_player->onSetDisplayMode(1, false);
    }
}

void Setting::onDisplayChanged(int mode)
{
    // Only a change to one-way display is followed here; notices of other modes are ignored.
    if (mode != 0)
        return;
    m_displayMode = 0;
    m_screenIndex = 0;
    onUpdateDisplay(0, 0, true);
    m_player->resetScreenInstanceToFirst(0);
}

void Setting::onPresenterChanged(int mode)
{
    Btn_Switch_PM->setChecked(mode != 0);
}

void Setting::onPModeBtnSwitch(bool on)
{
    // The hub gets the value too, because the constructor reads the switch's state from there.
    if (AppModule *hub = AppModule::instance())
        hub->setPresenterMode(on ? 1 : 0);
    m_player->setPresenter(on ? 1 : 0);
}

void Setting::onVideoState(int) {}

// ---- moderator role ----------------------------------------------------------

void Setting::connectListAnswers()
{
    // Old connections go first. Otherwise taking the role a second time would connect twice, and
    // each answer would be handled twice.
    dropListAnswers();
    m_listAnswers << connect(m_player, &DMRPlayerController::sigGetDMCListRet, this,
                             &Setting::onGetDMCListRet)
                  << connect(m_player, &DMRPlayerController::sigDMCListChanged, this,
                             &Setting::onDMCListChanged);
}

void Setting::dropListAnswers()
{
    for (const QMetaObject::Connection &c : std::as_const(m_listAnswers))
        disconnect(c);
    m_listAnswers.clear();
}

// The panel is the timer's context object, so a request still pending when the panel is destroyed
// is dropped.
void Setting::requestDmcListAfter(int ms)
{
    // A timer, not a sleep: the GUI keeps painting while the projector
    // catches up with the command before.
    QTimer::singleShot(ms, this, [this] { m_player->requestDmcList(); });
}

void Setting::onBtnSwitch(bool on)
{
    if (!on) {
        // The projector is told only if the role was really held.
        if (m_role == ModeratorRole)
            m_player->stopModerator();
        m_role = ParticipantRole;
        // Given up on purpose: a later loss of the projector is no lost role.
        m_moderatorConfirmed = false;
        Btn_Clear->setEnabled(false);
        onUpdateDisplay(m_displayMode, m_screenIndex, true);
        dropListAnswers();
        return;
    }
    if (!m_player->onDMRReady()) {
        Btn_Switch->setChecked(false);
        skinned::information(this, 3016);
        return;
    }
    InputDialog dialog(nullptr, InputDialog::ModeratorPasswordMode);
    // These links carry the password exchange while the dialog runs: the dialog sends the password
    // through onSetModerator to the facade, and the facade's answer goes straight back to the
    // dialog. Its result then decides whether the role is taken.
    const QMetaObject::Connection sent =
        connect(&dialog, &InputDialog::sigSendPassWord, this, &Setting::onSetModerator);
    const QMetaObject::Connection mode =
        connect(&dialog, &InputDialog::sigDisplayModeChange, this, &Setting::onDisplayModeChange);
    const QMetaObject::Connection answer =
        connect(m_player, &DMRPlayerController::sigSetModeRatorRet, &dialog, &InputDialog::onSetModeRatorRet);
    if (dialog.exec() != QDialog::Accepted)
        Btn_Switch->setChecked(false);
    else
        takeModeratorRole();
    disconnect(sent);
    disconnect(mode);
    disconnect(answer);
}

void Setting::takeModeratorRole()
{
    // The role is set and the answers are connected before the list is requested; in another order
    // the first answer could be missed or thrown away.
    m_role = ModeratorRole;
    Btn_Switch_PM->setEnabled(false);
    label_Display->setText(uiString(3014));
    connectListAnswers();
    requestDmcListAfter(GrantToListMs);
    Btn_Clear->setEnabled(true);
}

void Setting::onSetModerator(QString password)
{
    m_player->setModerator(password);
}

void Setting::onNotifyRet(QString moderatorId)
{
    if (m_role != ModeratorRole)
        return;
    const QString own = m_player->onGetDMCUuid();
    // Until this PC's own id has been seen, another id does not count as a loss. For the notices
    // A, own, A: the first is ignored, the second confirms the role, the third ends it.
    if (moderatorId == own)
        m_moderatorConfirmed = true;
    if (m_moderatorConfirmed && moderatorId != own)
        onLostModeRator();
}

void Setting::onDMRLost(bool)
{
    // A role that was never confirmed is not reported as lost.
    if (m_moderatorConfirmed)
        onLostModeRator();
}

void Setting::onLostModeRator()
{
    // The state is reset before the signal, which makes an open picker quit. The message box comes
    // last because it runs its own loop until the user answers, and a hidden panel shows none.
    m_role = ParticipantRole;
    m_moderatorConfirmed = false;
    Btn_Switch->setChecked(false);
    Btn_Clear->setEnabled(false);
    onUpdateDisplay(m_displayMode, m_screenIndex, true);
    emit sigLostModeRator();
    if (isVisible())
        skinned::information(this, 3021);
}

void Setting::onBtnClear()
{
    if (m_role != ModeratorRole)
        return;
    // The boxes are emptied at once, without waiting for the projector's answer.
    clearBoxes();
    m_player->clearScreens();
}

// ---- participants (moderator role) ----------------------------------------

void Setting::onDMCListChanged(QStringList)
{
    // The list in the notice is not used. A fresh one is requested, so participants are parsed in
    // one place only, onGetDMCListRet.
    m_player->requestDmcList();
}

void Setting::onGetDMCListRet(QStringList list)
{
    if (m_role != ModeratorRole)
        return;
    // Deleting a row also takes it out of an open picker's list.
    qDeleteAll(m_dmcItems);
    // Each answer replaces the whole picture: rows and boxes are built again from nothing, so
    // participants who left need no handling of their own.
    m_dmcItems.clear();
    clearBoxes();
    // Element 0 is skipped. The others read "id,name,position": "u1,Ann!@!B,2" gives id u1, name
    // "Ann;B" and position 2.
    for (int i = 1; i < list.size(); ++i) {
        const QString &element = list.at(i);
        if (!element.contains(QLatin1Char(',')))
            continue;
        const QStringList fields = element.split(QLatin1Char(','), Qt::KeepEmptyParts);
        // Exactly three fields are accepted, so an entry whose name contains a comma splits into
        // more and is left out.
        if (fields.size() != 3)
            continue;
        const QString id = fields.at(0);
        QString name = fields.at(1);
        name.replace(QStringLiteral("!@!"), QStringLiteral(";"));
        bool ok = false;
        int position = fields.at(2).toInt(&ok);
        if (!ok)
            position = 0;
        auto *row = new CDmcDeviceItem(id, name, position);
        // If an id comes twice the later entry wins, and the earlier row is deleted before the map
        // forgets it.
        delete m_dmcItems.value(id, nullptr);
        m_dmcItems.insert(id, row);
        emit sigDmcAdded(row);
        // Position -1 means the participant is on no screen: it has a row but no box.
        if (position == -1)
            continue;
        // In four-way display a position outside 0 to 3 finds no box and is ignored. In one-way
        // display only position 0 is shown.
        if (m_displayMode == 1)
            markBox(screenBox(position), peertext::shownName(name));
        else if (position == 0)
            markBox(TBtnBoxSingle, peertext::shownName(name));
    }
}

void Setting::onShowParticipant(int displayMode, int position)
{
    // One picker at a time. The pointer is set as soon as the picker is made, so a second click
    // during the wait before it shows is ignored as well.
    if (m_picker)
        return;
    auto *picker = new CParticipant(displayMode, position, nullptr);
    m_picker = picker;
    const QList<QMetaObject::Connection> links{
        connect(this, &Setting::sigLostModeRator, picker, &CParticipant::onQuit),
        connect(this, &Setting::sigDmcAdded, picker, &CParticipant::onDmcAdded),
        connect(this, &Setting::sigDmcRemoved, picker, &CParticipant::onDmcRemoved),
        connect(picker, &CParticipant::sigSetScreenIndex, this, &Setting::onSetScreenIndex)};
    // The rows already known go to the new picker first, so it has content even if the fresh
    // answer is late.
    for (CDmcDeviceItem *row : std::as_const(m_dmcItems))
        emit sigDmcAdded(row);
    m_player->requestDmcList();
    // The list answer lands in the picker while it waits to be shown.
    QTimer::singleShot(ListToPickerMs, this, [this, links] {
        // The role may be lost during the wait; the picker is then deleted without being shown.
        // exec() returns only when the picker is closed, so the links last for its whole run.
        if (m_picker && m_role == ModeratorRole)
            m_picker->exec();
        for (const QMetaObject::Connection &c : links)
            disconnect(c);
        // This also sets the QPointer to null, which lets the next click open a picker.
        delete m_picker;
    });
}

void Setting::onSetScreenIndex(QString id, QString name, int position, int oldPosition)
{
    if (m_role != ModeratorRole)
        return;
    // The name came with the participant list: shown in its display form.
    const QString shown = peertext::shownName(name);
    // One-way display has a single box, so there is no old position to free; the name is just
    // replaced.
    if (m_displayMode != 1) {
        TBtnBoxSingle->setText(peertext::mnemonicFree(elideText(
            TBtnBoxSingle->fontMetrics(), TBtnBoxSingle->contentsRect().width() - 40, shown, nullptr)));
        restyleWidget(TBtnBoxSingle, "value", QStringLiteral("1"));
    } else {
        if (position == oldPosition)
            return;
        // Moving u1 from 0 to 2 sets its row to -1, empties box 0, labels box 2 and then sets the
        // row to 2. With an old position of -1 the first two steps change nothing.
        for (CDmcDeviceItem *row : std::as_const(m_dmcItems))
            if (row->position() == oldPosition)
                row->setPosition(-1);
        markBox(screenBox(oldPosition), QString());
        if (QToolButton *box = screenBox(position)) {
            box->setText(peertext::mnemonicFree(
                elideText(box->fontMetrics(), box->contentsRect().width() - 20, shown, nullptr)));
            restyleWidget(box, "value", QStringLiteral("1"));
        }
        for (CDmcDeviceItem *row : std::as_const(m_dmcItems))
            if (row->dmcId().compare(id, Qt::CaseInsensitive) == 0)
                row->setPosition(position);
    }
    // The boxes and rows were changed ahead of the projector. The list requested 200 ms later
    // rebuilds them from what it reports.
    m_player->setParticipantScreen(id, position);
    requestDmcListAfter(PickToListMs);
}

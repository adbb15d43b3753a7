/*
 * Shows a remote control window whose buttons and volume slider send commands over a CNetCtrl
 * channel. onShow() checks that the player is ready, creates the channel and runs the modal loop;
 * the button slots forward to the channel if there is one. Native messages arrive in event() and
 * go through winEvent() to the same channel. The channel lives no longer than the window is open,
 * and RemoteDialogOpen is cleared on each path that deletes it for closing.
 */
#include "remote.h"

#include "appglobals.h"
#include "cnetctrl.h"
#include "dmrplayercontroller.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScopeGuard>

Remote::Remote(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setupUi(this);
    skinned::makeFrameless(this);
    m_background.load(QStringLiteral(":/PC_Remote/images/PC_Remote/bg.png"));
    m_player = DMRPlayerController::instance();

    const QString gap(6, QLatin1Char(' '));
    Btn_Freeze->setText(gap + uiString(4001));
    Btn_Blank->setText(gap + uiString(4002));
    Label_Computer1->setText(uiString(4013));
    Label_Lan->setText(uiString(4007));
    Label_USBA->setText(uiString(4008));
    Label_USBB->setText(uiString(4009));
    Label_HDMI_1->setText(uiString(4014));
    // The picture buttons carry no caption: name them for assistive tools.
    Btn_Computer1->setAccessibleName(uiString(4013));
    Btn_Lan->setAccessibleName(uiString(4007));
    Btn_USBA->setAccessibleName(uiString(4008));
    Btn_USBB->setAccessibleName(uiString(4009));
    Btn_HDMI_1->setAccessibleName(uiString(4014));
    Btn_Standby->setAccessibleName(QCoreApplication::translate("Remote", "Power"));
    Btn_Volume_Low->setAccessibleName(QCoreApplication::translate("Remote", "Volume down"));
    Btn_Volume_High->setAccessibleName(QCoreApplication::translate("Remote", "Volume up"));
    VolumnSlider->setAccessibleName(QCoreApplication::translate("Remote", "Volume"));
    Btn_Close->setAccessibleName(QCoreApplication::translate("SkinnedDialog", "Close"));

    m_mover = new QMoveObject(this);
    WindowTitle->installEventFilter(m_mover);
    // Lets eventFilter() see the slider's mouse events before the slider does.
    VolumnSlider->installEventFilter(this);

    skinned::scaleFonts({WindowTitle, Btn_Freeze, Btn_Blank, Label_Computer1, Label_Lan, Label_USBA,
                         Label_USBB, Label_HDMI_1});
    showWindowTitle(WindowTitle, uiString(2011));

    connect(Btn_Computer1, &QPushButton::clicked, this, &Remote::onComputer1);
    connect(Btn_Lan, &QPushButton::clicked, this, &Remote::onLan);
    connect(Btn_USBA, &QPushButton::clicked, this, &Remote::onUSBA);
    connect(Btn_USBB, &QPushButton::clicked, this, &Remote::onUSBB);
    connect(Btn_HDMI_1, &QPushButton::clicked, this, &Remote::onHDMI);
    connect(Btn_Freeze, &QPushButton::clicked, this, &Remote::onFreeze);
    connect(Btn_Blank, &QPushButton::clicked, this, &Remote::onBlank);
    connect(Btn_Standby, &QToolButton::clicked, this, &Remote::onPower);
    connect(VolumnSlider, &QSlider::sliderReleased, this, &Remote::onVolumne);
    connect(Btn_Volume_Low, &QPushButton::clicked, this, &Remote::onVolumneDown);
    connect(Btn_Volume_High, &QPushButton::clicked, this, &Remote::onVolumneUp);
    connect(Btn_Close, &QPushButton::clicked, this, &Remote::onClose);
}

Remote::~Remote()
{
    RemoteDialogOpen = false;
    deleteChannel();
}

// The null afterwards matters as much as the delete: the slots and winEvent() test the pointer
// before use, and the closing paths may call this twice for one channel.
void Remote::deleteChannel()
{
    delete m_channel;
    m_channel = nullptr;
}

void Remote::onShow()
{
    // Without a ready player no window opens and no channel is made; the signal leaves the next
    // step to whoever listens.
    if (!m_player || !m_player->onDMRReady()) {
        emit sigTryOpenRemote();
        return;
    }
    RemoteDialogOpen = true;
    // Drops a channel from an earlier opening, whose pointer the next line would overwrite.
    deleteChannel();
    m_channel = new CNetCtrl(this, nullptr);
    // Escape and the window system's close end the modal loop as well as the
    // close button does: neither the flag nor the connection may outlive the
    // window, whichever way it ends.
    const auto closed = qScopeGuard([this] {
        RemoteDialogOpen = false;
        deleteChannel();
    });
    // Blocks until the window closes; the guard above then runs, also after onClose() or onHide()
    // has already cleaned up.
    exec();
}

void Remote::onClose()
{
    // The flag and the channel go before the signal, so its slots already find the remote closed.
    // close() comes last and ends the exec() in onShow().
    RemoteDialogOpen = false;
    deleteChannel();
    emit sigPopDialogClose(false);
    close();
}

// Ends the modal loop like onClose(), since hiding a dialog leaves exec(), but without sending
// sigPopDialogClose.
void Remote::onHide()
{
    RemoteDialogOpen = false;
    deleteChannel();
    hide();
}

void Remote::onComputer1()
{
    // A click without a channel is dropped, not queued. The command slots below keep to the same
    // pattern.
    if (m_channel)
        m_channel->computer1();
}
void Remote::onComputer2()
{
    if (m_channel)
        m_channel->computer2();
}
void Remote::onVideo()
{
    if (m_channel)
        m_channel->video();
}
void Remote::onSVideo()
{
    if (m_channel)
        m_channel->sVideo();
}
void Remote::onLan()
{
    if (m_channel)
        m_channel->lan();
}
void Remote::onUSBA()
{
    if (m_channel)
        m_channel->usbA();
}
void Remote::onUSBB()
{
    if (m_channel)
        m_channel->usbB();
}
void Remote::onHDMI()
{
    if (m_channel)
        m_channel->hdmi();
}
void Remote::onHDMI2()
{
    if (m_channel)
        m_channel->hdmi2();
}
void Remote::onComponent()
{
    if (m_channel)
        m_channel->component();
}
void Remote::onFreeze()
{
    if (m_channel)
        m_channel->freeze();
}
void Remote::onBlank()
{
    if (m_channel)
        m_channel->blank();
}
void Remote::onPower()
{
    if (m_channel)
        m_channel->power();
}

void Remote::onVolumne()
{
    // The event filter sends the level on release.
}

void Remote::onVolumneUp()
{
    // At the top of the range nothing is sent, so further clicks do not repeat the same level.
    if (VolumnSlider->value() >= VolumnSlider->maximum())
        return;
    VolumnSlider->setValue(VolumnSlider->value() + 1);
    // setValue() causes no mouse event, so the filter that sends dragged levels does not see this
    // change and it has to be sent here. From 7 the slider goes to 8, and 8 is sent.
    if (m_channel)
        m_channel->setVolumeLevel(VolumnSlider->value());
}

void Remote::onVolumneDown()
{
    // The mirror of onVolumneUp(): at the minimum a click sends nothing.
    if (VolumnSlider->value() <= VolumnSlider->minimum())
        return;
    VolumnSlider->setValue(VolumnSlider->value() - 1);
    if (m_channel)
        m_channel->setVolumeLevel(VolumnSlider->value());
}

bool Remote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == VolumnSlider) {
        if (event->type() == QEvent::MouseButtonPress) {
            // The filter runs before the slider handles the press, so this is the level from
            // before the click moved anything.
            m_valueAtPress = VolumnSlider->value();
            m_sliderPressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_sliderPressed = false;
            // One command per drag: pressed at 5 and released at 9, the slider sends 9 and none of
            // the levels between. Released at 5 again, it sends nothing.
            if (VolumnSlider->value() != m_valueAtPress && m_channel)
                m_channel->setVolumeLevel(VolumnSlider->value());
        }
    }
    // The events are not consumed, so the slider still moves as usual.
    return QDialog::eventFilter(watched, event);
}

void Remote::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}

bool Remote::event(QEvent *event)
{
    if (event->type() == nativemsg::NativeMessageEvent::eventType()) {
        qintptr result = 0;
        // The event counts as handled whatever winEvent() returns, and the result is not read.
        winEvent(&static_cast<nativemsg::NativeMessageEvent *>(event)->message(), &result);
        return true;
    }
    return QDialog::event(event);
}

bool Remote::winEvent(const nativemsg::NativeMessage *msg, qintptr *)
{
    // Every message except the hit test goes to the channel while there is one, whatever its
    // number, with wParam taken as the socket. Before onShow() and after closing they are dropped
    // here.
    if (msg && msg->message != kHitTestMessage && m_channel)
        m_channel->onSocketEvent(msg->lParam, asyncsock::Socket(msg->wParam), msg->message, VolumnSlider);
    return false;
}

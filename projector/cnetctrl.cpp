/*
 * Sends commands to the projector and acts on its replies, one connection at a time. With a socket
 * at hand a command goes out at once; without one it is buffered and a connection is started. When
 * the socket becomes writable a timer leads to a volume query, whose reply marks the connection
 * ready and starts another timer that sends the buffered command. Freeze, blank and power first
 * ask for the present state, and the reply picks the opposite setting. When a challenge has come
 * but the volume query stays unanswered, the user is asked for the password and a new connection
 * is made.
 */
#include "cnetctrl.h"

#include "appmodule.h"
#include "dmrplayercontroller.h"
#include "md5.h"
#include "passworddialog.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QSlider>

#include <array>
#include <cstring>

namespace
{

using FrameBytes = std::array<uint8_t, CNetCtrl::kFrameSize>;

// These go out low byte first, so item 0x2001 is sent as 01 20.
constexpr uint16_t kActionSet = 0x0001;
constexpr uint16_t kActionGet = 0x0002;
constexpr uint16_t kItemInput = 0x2000;
constexpr uint16_t kItemVolume = 0x2001;
constexpr uint16_t kItemFreeze = 0x3002;
constexpr uint16_t kItemBlank = 0x3020;
constexpr uint16_t kItemPower = 0x6000;

// A reply is told apart by its first byte; only the data reply carries a value that is read, in
// the byte after it.
constexpr uint8_t kDataReply = 0x1D;
constexpr uint8_t kAcknowledge = 0x06;
constexpr uint8_t kRefusal = 0x15;
constexpr uint8_t kError = 0x1C;
constexpr uint8_t kAuthenticationError = 0x1F;
constexpr int kReceiveBufferSize = 512;

// CRC-16 with the MODBUS parameters: reflected polynomial 0x8005, initial
// value 0xFFFF, no final XOR.
constexpr uint16_t crc16(const FrameBytes &bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Bits leave at the low end, so the polynomial is used bit-reversed: 0x8005 becomes
        // 0xA001.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Header, then action, item and value little-endian; the check covers the
// whole frame with its own two bytes zero and goes in high byte first.
constexpr FrameBytes makeFrame(uint16_t action, uint16_t item, uint16_t value)
{
    // Bytes 5 and 6 must still be zero when the check is computed. Setting volume 36 (0x24) gives
    // BE EF 03 06 00 02 C8 01 00 01 20 24 00.
    FrameBytes f{0xBE,
                 0xEF,
                 0x03,
                 0x06,
                 0x00,
                 0x00,
                 0x00,
                 uint8_t(action & 0xFF),
                 uint8_t(action >> 8),
                 uint8_t(item & 0xFF),
                 uint8_t(item >> 8),
                 uint8_t(value & 0xFF),
                 uint8_t(value >> 8)};
    const uint16_t crc = crc16(f);
    f[5] = uint8_t(crc >> 8);
    f[6] = uint8_t(crc & 0xFF);
    return f;
}

// The order must match the Frame enum, whose values index this table; an entry added to only one
// of them would make later names send the wrong command.
constexpr std::array<FrameBytes, 20> kFrames{
    makeFrame(kActionSet, kItemInput, 0x00), // COMPUTER IN 1
    makeFrame(kActionSet, kItemInput, 0x04), // COMPUTER IN 2
    makeFrame(kActionSet, kItemInput, 0x01), // VIDEO
    makeFrame(kActionSet, kItemInput, 0x02), // S-VIDEO
    makeFrame(kActionSet, kItemInput, 0x0B), // LAN
    makeFrame(kActionSet, kItemInput, 0x06), // USB A
    makeFrame(kActionSet, kItemInput, 0x0C), // USB B
    makeFrame(kActionSet, kItemInput, 0x03), // HDMI
    makeFrame(kActionSet, kItemInput, 0x0D), // HDMI 2
    makeFrame(kActionSet, kItemInput, 0x05), // COMPONENT
    makeFrame(kActionGet, kItemFreeze, 0),   makeFrame(kActionSet, kItemFreeze, 0),
    makeFrame(kActionSet, kItemFreeze, 1),   makeFrame(kActionGet, kItemBlank, 0),
    makeFrame(kActionSet, kItemBlank, 0),    makeFrame(kActionSet, kItemBlank, 1),
    makeFrame(kActionGet, kItemPower, 0),    makeFrame(kActionSet, kItemPower, 0),
    makeFrame(kActionSet, kItemPower, 1),    makeFrame(kActionGet, kItemVolume, 0),
};

constexpr std::array<FrameBytes, CNetCtrl::kMaxVolumeLevel + 1> makeVolumeFrames()
{
    std::array<FrameBytes, CNetCtrl::kMaxVolumeLevel + 1> frames{};
    for (int level = 0; level <= CNetCtrl::kMaxVolumeLevel; ++level)
        frames[size_t(level)] = makeFrame(kActionSet, kItemVolume, uint16_t(level));
    return frames;
}
constexpr auto kVolumeFrames = makeVolumeFrames();

// Two known checks, tested at build time: a change to the byte layout or the CRC that alters them
// stops the build.
static_assert(kFrames[19][5] == 0x31 && kFrames[19][6] == 0xD3, "get-volume check");
static_assert(kVolumeFrames[36][5] == 0x02 && kVolumeFrames[36][6] == 0xC8, "volume 36 check");

} // namespace

// The pointer leads into a constant table, so it stays valid for the whole run and is not to be
// freed.
const uint8_t *CNetCtrl::frame(Frame which)
{
    return kFrames[size_t(which)].data();
}

const uint8_t *CNetCtrl::volumeFrame(int level)
{
    if (level < 0 || level > kMaxVolumeLevel)
        return nullptr;
    return kVolumeFrames[size_t(level)].data();
}

CNetCtrl::CNetCtrl(QObject *notifyWindow, QObject *parent)
    : QObject(parent), m_notifyWindow(notifyWindow), m_player(DMRPlayerController::instance())
{
    // BSD sockets need no library start-up: there is nothing to start here
    // or to end in the destructor.
    m_queryTimer.setSingleShot(true);
    // The pause leaves the projector time to send its challenge, because the first frame can carry
    // a digest only if the challenge is already here.
    m_queryTimer.setInterval(500);
    m_authTimer.setSingleShot(true);
    m_authTimer.setInterval(1000);
    m_resendTimer.setSingleShot(true);
    m_resendTimer.setInterval(500);
    connect(&m_queryTimer, &QTimer::timeout, this, &CNetCtrl::onQueryVolume);
    connect(&m_authTimer, &QTimer::timeout, this, &CNetCtrl::onAuthentication);
    connect(&m_resendTimer, &QTimer::timeout, this, &CNetCtrl::onReSendCmd);
    if (m_player)
        connect(m_player, &DMRPlayerController::sigRendererMoved, this, &CNetCtrl::onRendererMoved);
    connectToProjector();
}

void CNetCtrl::onRendererMoved()
{
    // The old address may never answer again: what is waiting there would
    // wait for the TCP time-out.
    if (m_socket == asyncsock::kNoSocket)
        return;
    dropSocket();
    connectToProjector();
}

CNetCtrl::~CNetCtrl()
{
    if (m_socket != asyncsock::kNoSocket)
        asyncsock::close(m_socket);
    m_socket = asyncsock::kNoSocket;
}

void CNetCtrl::connectToProjector()
{
    m_socket = asyncsock::kNoSocket;
    // Asked for anew on each connect, so a projector that has moved is reached at its current
    // address.
    const QString address = m_player ? m_player->rendererAddress() : QString();
    if (address.length() < 3)
        return;
    const asyncsock::Socket s = asyncsock::socket();
    if (s == asyncsock::kNoSocket) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "CNetCtrl: no socket";
        return;
    }
    if (!asyncsock::asyncSelect(s, m_notifyWindow, kSocketMessage, asyncsock::FdAll)) {
        asyncsock::close(s);
        return;
    }
    // Set only once notifications are registered; an earlier failure leaves no socket, and the
    // next command tries again.
    m_socket = s;
    m_received.clear();
    m_sentOnConnection = false;
    m_dataReplyOpen = false;
    (void)asyncsock::connect(s, address.toLocal8Bit(), kPort);
    m_challenge.clear();
}

// Callers make sure there is a socket. The challenge and partial input belong to the old
// connection and are dropped, but the buffered command stays, so it can still go out on the next
// connection.
void CNetCtrl::dropSocket()
{
    asyncsock::close(m_socket);
    m_socket = asyncsock::kNoSocket;
    m_ready = false;
    m_challenge.clear();
    m_received.clear();
    m_dataReplyOpen = false;
}

void CNetCtrl::closeConnection()
{
    if (m_socket != asyncsock::kNoSocket)
        dropSocket();
}

bool CNetCtrl::sendFrame(const uint8_t *data, int length)
{
    if (m_socket == asyncsock::kNoSocket || !data || length <= 0)
        return false;
    QByteArray wire;
    // The digest covers the challenge followed by the password and goes in front of each frame for
    // as long as this challenge is held. Without a challenge the frame goes out bare.
    if (!m_challenge.isEmpty()) {
        const QString password = AppModule::instance() ? AppModule::instance()->remotePassword() : QString();
        MD5 md5;
        md5.update(m_challenge + password);
        wire = md5.toString().toLatin1();
    }
    wire.append(reinterpret_cast<const char *>(data), length);
    // Worked out before any early bytes are handled, since handling them can send another frame or
    // close the connection.
    const bool failed = asyncsock::send(m_socket, wire.constData(), wire.size()) != wire.size();
    if (!m_sentOnConnection) {
        // Must be set before handleRead is called below, or the bytes would just be gathered again
        // instead of being read as a reply.
        m_sentOnConnection = true;
        // Fewer than 8 bytes before our first send were no challenge: they
        // count as one read, as any later read does.
        if (!m_received.isEmpty()) {
            const QByteArray early = m_received;
            m_received.clear();
            handleRead(early, nullptr);
        }
    }
    return failed;
}

void CNetCtrl::issue(const uint8_t *data, int query)
{
    // Recorded before sending, because the first send may handle early bytes at once, and
    // handleReply looks here to see what a data reply answers.
    m_pendingQuery = query;
    if (m_socket != asyncsock::kNoSocket) {
        sendFrame(data, kFrameSize);
        return;
    }
    // There is room for one command: another one issued while there is still no socket replaces
    // it. Its kind is kept separately because the volume query overwrites m_pendingQuery before
    // the command is sent.
    std::memcpy(m_commandBuffer, data, kFrameSize);
    m_bufferedLength = kFrameSize;
    m_bufferedKind = query;
    connectToProjector();
}

void CNetCtrl::computer1()
{
    issue(frame(Frame::Computer1), NoQuery);
}
void CNetCtrl::computer2()
{
    issue(frame(Frame::Computer2), NoQuery);
}
void CNetCtrl::video()
{
    issue(frame(Frame::Video), NoQuery);
}
void CNetCtrl::sVideo()
{
    issue(frame(Frame::SVideo), NoQuery);
}
void CNetCtrl::lan()
{
    issue(frame(Frame::Lan), NoQuery);
}
void CNetCtrl::usbA()
{
    issue(frame(Frame::UsbA), NoQuery);
}
void CNetCtrl::usbB()
{
    issue(frame(Frame::UsbB), NoQuery);
}
void CNetCtrl::hdmi()
{
    issue(frame(Frame::Hdmi), NoQuery);
}
void CNetCtrl::hdmi2()
{
    issue(frame(Frame::Hdmi2), NoQuery);
}
void CNetCtrl::component()
{
    issue(frame(Frame::Component), NoQuery);
}
// Only asks for the state; handleReply then sends the frame that reverses it. blank() and power()
// work the same way.
void CNetCtrl::freeze()
{
    issue(frame(Frame::GetFreeze), FreezeQuery);
}
void CNetCtrl::blank()
{
    issue(frame(Frame::GetBlank), BlankQuery);
}
void CNetCtrl::power()
{
    issue(frame(Frame::GetPower), PowerQuery);
}

void CNetCtrl::setVolumeLevel(int level)
{
    const uint8_t *f = volumeFrame(level);
    if (!f)
        return;
    issue(f, NoQuery);
}

void CNetCtrl::onSocketEvent(qintptr notification, asyncsock::Socket socket, quint32 message,
                             QSlider *volumeSlider)
{
    if (message != kSocketMessage || m_socket == asyncsock::kNoSocket)
        return;
    const int event = asyncsock::selectEvent(notification);
    if (asyncsock::selectError(notification) != 0) {
        if (socket == m_socket)
            dropSocket();
        else
            asyncsock::close(socket);
        return;
    }
    // A notification still queued for an earlier connection is stale.
    if (socket != m_socket)
        return;
    switch (event) {
    case asyncsock::FdWrite:
        // Once the volume reply has come, further write notifications need no query. Before that,
        // each one restarts the 500 ms wait.
        if (!m_ready)
            m_queryTimer.start();
        break;
    case asyncsock::FdClose:
        closeConnection();
        break;
    case asyncsock::FdConnect:
        break;
    case asyncsock::FdRead: {
        char buffer[kReceiveBufferSize];
        const qint64 n = asyncsock::recv(m_socket, buffer, sizeof buffer);
        if (n > 0)
            handleRead(QByteArray(buffer, int(n)), volumeSlider);
        break;
    }
    default:
        break;
    }
}

void CNetCtrl::handleRead(const QByteArray &bytes, QSlider *volumeSlider)
{
    if (!m_sentOnConnection) {
        m_received.append(bytes);
        // Reads of 3 and 5 bytes together make the challenge. Just 3 bytes stay here until the
        // first send, which passes them on as a reply.
        if (m_received.size() >= kChallengeSize) {
            // Nothing but the challenge comes before we speak.
            m_challenge = QString::fromLatin1(m_received.constData(), kChallengeSize);
            m_received.clear();
        }
        return;
    }
    // Checked before the challenge size, so that the rest of a split reply is not mistaken for a
    // challenge. A read of 1D followed by a read of 01 is handled as 1D 01.
    if (m_dataReplyOpen) {
        m_dataReplyOpen = false;
        handleReply(QByteArray(1, char(kDataReply)) + bytes, volumeSlider);
        return;
    }
    // After the first send, a single read of exactly 8 bytes replaces the challenge, and the next
    // frame is sent with a digest of the new one.
    if (bytes.size() == kChallengeSize) {
        m_challenge = QString::fromLatin1(bytes);
        return;
    }
    handleReply(bytes, volumeSlider);
}

// The reply must hold at least one byte; handleRead is only called with a non-empty read.
void CNetCtrl::handleReply(const QByteArray &reply, QSlider *volumeSlider)
{
    switch (uint8_t(reply.at(0))) {
    case kDataReply: {
        if (reply.size() < 2) {
            m_dataReplyOpen = true; // its value byte is still on the way
            return;
        }
        const int8_t value = int8_t(reply.at(1));
        switch (m_pendingQuery) {
        case VolumeQuery:
            // Any volume reply shows that the projector accepts our frames, even when there is no
            // slider to move.
            m_ready = true;
            if (volumeSlider)
                volumeSlider->setValue(value);
            m_resendTimer.start();
            break;
        case FreezeQuery:
            // A state of 1 means frozen, so FreezeOff is sent; a state of 0 sends FreezeOn.
            sendFrame(frame(value != 0 ? Frame::FreezeOff : Frame::FreezeOn), kFrameSize);
            break;
        case BlankQuery:
            sendFrame(frame(value != 0 ? Frame::BlankOff : Frame::BlankOn), kFrameSize);
            break;
        case PowerQuery:
            sendFrame(frame(value != 0 ? Frame::PowerOff : Frame::PowerOn), kFrameSize);
            break;
        default:
            break;
        }
        // The question is answered, so a later data reply, such as one to the set frame just sent,
        // does not switch the state back.
        m_pendingQuery = NoQuery;
        break;
    }
    case kAcknowledge:
        break;
    case kRefusal:
    case kError:
    case kAuthenticationError:
        closeConnection();
        break;
    default:
        break;
    }
}

void CNetCtrl::onQueryVolume()
{
    if (m_ready)
        return;
    // Replaces the kind of the buffered command, which onReSendCmd puts back when that command is
    // sent.
    m_pendingQuery = VolumeQuery;
    sendFrame(frame(Frame::GetVolume), kFrameSize);
    // Gives the projector one second to answer before onAuthentication looks at the result.
    m_authTimer.start();
}

void CNetCtrl::onAuthentication()
{
    // Without a challenge no password was used, so asking for one would not help.
    if (m_ready || m_challenge.isEmpty())
        return;
    // The projector took our digest without answering: the password is wrong.
    PasswordDialog dialog(nullptr, PasswordDialog::ProjectorPasswordMode);
    // Closed before the dialog opens, because exec() keeps processing events and those of the old
    // connection are then ignored.
    closeConnection();
    if (dialog.exec() == QDialog::Accepted)
        connectToProjector();
}

void CNetCtrl::onReSendCmd()
{
    if (m_bufferedLength <= 0 || !m_ready)
        return;
    // For a buffered freeze, blank or power this is the query kind, so the coming reply leads to
    // the switch. For an input or volume command it is NoQuery.
    m_pendingQuery = m_bufferedKind;
    sendFrame(m_commandBuffer, m_bufferedLength);
    // Marks the buffer empty, so the command is not sent again after a later volume reply.
    m_bufferedLength = 0;
}

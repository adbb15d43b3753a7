#pragma once
// Drives the bound projector's own functions (input source, freeze, blank,
// power, volume) over its TCP control port: 13-byte command frames, each
// prefixed with the MD5 answer to the projector's challenge once one has come.
// Lives on the GUI thread; the Remote dialog owns it while it shows and hands
// it the socket notifications that arrive as native messages.

#include "asyncsocket/asyncsocket.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>

class DMRPlayerController;
class QSlider;

class CNetCtrl : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kPort = 23;
    static constexpr quint32 kSocketMessage = 1260;
    static constexpr int kFrameSize = 13;
    static constexpr int kChallengeSize = 8;
    static constexpr int kMaxVolumeLevel = 48;

    // What the next data reply answers.
    enum PendingQuery { NoQuery = 0, FreezeQuery = 1, BlankQuery = 2, VolumeQuery = 3, PowerQuery = 4 };

    // The fixed frames, byte for byte.
    enum class Frame {
        Computer1,
        Computer2,
        Video,
        SVideo,
        Lan,
        UsbA,
        UsbB,
        Hdmi,
        Hdmi2,
        Component,
        GetFreeze,
        FreezeOff,
        FreezeOn,
        GetBlank,
        BlankOff,
        BlankOn,
        GetPower,
        PowerOff,
        PowerOn,
        GetVolume,
    };
    static const uint8_t *frame(Frame which);
    // The set frame of a volume level, 0 to 48; null outside.
    static const uint8_t *volumeFrame(int level);

    CNetCtrl(QObject *notifyWindow, QObject *parent = nullptr);
    ~CNetCtrl() override;

    void connectToProjector();
    void closeConnection();
    // True when the send failed; with no socket nothing is sent (false).
    bool sendFrame(const uint8_t *data, int length);
    void onSocketEvent(qintptr notification, asyncsock::Socket socket, quint32 message,
                       QSlider *volumeSlider);

    void computer1();
    void computer2();
    void video();
    void sVideo();
    void lan();
    void usbA();
    void usbB();
    void hdmi();
    void hdmi2();
    void component();
    void freeze();
    void blank();
    void power();
    void setVolumeLevel(int level);

    // Observation for tests.
    asyncsock::Socket socket() const { return m_socket; }
    bool isReady() const { return m_ready; }
    QString challenge() const { return m_challenge; }
    int bufferedLength() const { return m_bufferedLength; }
    int pendingQuery() const { return m_pendingQuery; }

public slots:
    void onQueryVolume();
    void onAuthentication();
    void onReSendCmd();
    // The projector moved: a connection to its old address is dropped and
    // made anew to the new one.
    void onRendererMoved();

private:
    void issue(const uint8_t *data, int query);
    void dropSocket();
    void handleRead(const QByteArray &bytes, QSlider *volumeSlider);
    void handleReply(const QByteArray &reply, QSlider *volumeSlider);

    int m_pendingQuery = NoQuery;
    int m_bufferedKind = NoQuery;
    asyncsock::Socket m_socket = asyncsock::kNoSocket;
    QPointer<QObject> m_notifyWindow;
    DMRPlayerController *m_player = nullptr;
    uint8_t m_commandBuffer[256] = {};
    int m_bufferedLength = 0;
    bool m_ready = false;
    QString m_challenge;
    QTimer m_queryTimer;
    QTimer m_authTimer;
    QTimer m_resendTimer;
    // TCP keeps no message boundaries: what came before the first send is
    // gathered until it makes the 8-byte challenge, and a data reply whose
    // value byte has not arrived yet waits here for it.
    QByteArray m_received;
    bool m_sentOnConnection = false;
    bool m_dataReplyOpen = false;
};

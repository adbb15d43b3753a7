#pragma once
// Listens on the bound projector's gesture port for the page-left and
// page-right gestures and hands them to the player facade. The main window
// owns the one client and passes it every native message it receives.

#include "asyncsocket/asyncsocket.h"

#include <QtGlobal>

class DMRPlayerController;
class QObject;

class GestureKeyClient
{
public:
    static constexpr quint16 kPort = 9615;
    static constexpr quint32 kSocketMessage = 1310;

    GestureKeyClient();
    ~GestureKeyClient();
    GestureKeyClient(const GestureKeyClient &) = delete;
    GestureKeyClient &operator=(const GestureKeyClient &) = delete;

    // window: the object the socket notifications are posted to.
    void connect(QObject *window);
    void close();
    void onSocketEvent(qintptr notification, asyncsock::Socket socket, quint32 message);

    // Observation for tests.
    asyncsock::Socket socket() const { return m_socket; }

private:
    asyncsock::Socket m_socket = asyncsock::kNoSocket;
    DMRPlayerController *m_player = nullptr;
};

/*
 * Moves bytes between a non-blocking socket and the stack's streams: one poll per call, then
 * pieces until the caller's maximum, a short transfer or an error. Connect only starts a
 * connection, so it is the later reads and writes that find out whether it came about. The object
 * owns its socket, so SetSocket, Close and the destructor close the one held so far. The
 * constructor and destructor pair the socket library's init and uninit.
 */
#include "baseutility/ctcpeventmodesocket.h"

#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"

namespace
{

constexpr int32_t kPiece = 8192;

// Tells whether the option could be read; the error value itself is not looked at.
bool PendingErrorReadable(MSocket *s)
{
    int32_t error = 0;
    int32_t length = 4;
    return MBSocketGetSockOpt(s, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_ERROR, &error, &length) == MSOCKET_OK;
}

} // namespace

CTCPEventModeSocket::CTCPEventModeSocket()
{
    MBSocketInit();
}

CTCPEventModeSocket::~CTCPEventModeSocket()
{
    if (socket)
        MBSocketClose(socket);
    socket = nullptr;
    MBSocketUninit();
}

void CTCPEventModeSocket::SetSocket(MSocket *s)
{
    // Handing in the socket already held must not close it.
    if (socket && socket != s)
        MBSocketClose(socket);
    socket = s;
}

int CTCPEventModeSocket::ReadTo(UOutputStream *output, int32_t *received, int32_t maximum)
{
    if (!socket) {
        UPNP_LOG_ERROR("socket not inited");
        return UPNP_E_GENERAL;
    }
    if (!output) {
        UPNP_LOG_ERROR("null output stream");
        return UPNP_E_GENERAL;
    }
    int32_t total = 0;
    if (received)
        *received = 0;
    int ready = PollSocket(socket, false);
    if (ready < 0) {
        UPNP_LOG_ERROR("failed select");
        if (!PendingErrorReadable(socket)) {
            UPNP_LOG_ERROR("failed to establish connect");
            return UTCP_E_CONNECT_FAILED;
        }
        return UTCP_E_READ_POLL_FAILED;
    }
    // Nothing to read yet is a success with a count of 0, which keeps it apart from a closed
    // connection.
    if (ready == 0)
        return 0;
    char buffer[kPiece];
    for (;;) {
        int32_t want = maximum - total;
        if (want < 1)
            break;
        if (want > kPiece)
            want = kPiece;
        int32_t got = want;
        MBSocketRecv(socket, buffer, &got);
        if (got <= 0)
            break;
        int32_t written = 0;
        if (output->Write(buffer, got, &written) != 0 || written != got) {
            // The bytes cannot be kept, and they cannot be read again: the
            // exchange is broken.
            UPNP_LOG_ERROR("output stream refused received bytes");
            if (received)
                *received = total;
            return UPNP_E_GENERAL;
        }
        total += got;
        // A short piece means the socket is drained for now: with 10000 bytes waiting and a larger
        // maximum, the pieces are 8192 and 1808, and the loop ends here.
        if (got != want)
            break;
    }
    if (received)
        *received = total;
    return total > 0 ? 0 : UTCP_E_READ_CLOSED;
}

int CTCPEventModeSocket::WriteFrom(UInputStream *input, int32_t *sent, int32_t maximum)
{
    if (!socket) {
        UPNP_LOG_ERROR("socket not inited");
        return UPNP_E_GENERAL;
    }
    if (!input) {
        UPNP_LOG_ERROR("null input stream");
        return UPNP_E_GENERAL;
    }
    int32_t total = 0;
    if (sent)
        *sent = 0;
    // The start position is kept because a partial send has to wind the input back relative to it.
    uint64_t remaining = 0;
    uint64_t position = 0;
    input->GetRemaining(&remaining);
    input->GetPosition(&position);
    if (remaining == 0) {
        UPNP_LOG_ERROR("no data need to write");
        return UPNP_E_GENERAL;
    }
    int ready = PollSocket(socket, true);
    if (ready < 0) {
        if (!PendingErrorReadable(socket)) {
            UPNP_LOG_ERROR("failed to establish connect");
            return UTCP_E_CONNECT_FAILED;
        }
        return UTCP_E_WRITE_FAILED;
    }
    if (ready == 0)
        return UTCP_E_NOT_WRITABLE;
    char buffer[kPiece];
    for (;;) {
        int64_t want = static_cast<int64_t>(maximum) - total;
        if (want < 1)
            break;
        int64_t left = static_cast<int64_t>(remaining) - total;
        if (want > left)
            want = left;
        if (want < 1)
            break;
        if (want > kPiece)
            want = kPiece - 1;
        int32_t got = 0;
        if (input->Read(buffer, static_cast<int32_t>(want), &got) != 0 || got <= 0)
            break;
        int32_t n = got;
        int32_t rc = MBSocketSend(socket, buffer, &n);
        // A failed send counts as no bytes, so the seek below puts the whole piece back.
        if (rc != MSOCKET_OK)
            n = 0;
        total += n;
        // From position 100, a full piece of 8191 and then 3000 of the next 8191 make total 11191,
        // so the input goes back to 11291.
        if (n < got) {
            // Unsent bytes are read again on the next call.
            input->Seek64(position + static_cast<uint64_t>(total));
            break;
        }
    }
    if (sent)
        *sent = total;
    return total > 0 ? 0 : UTCP_E_WRITE_FAILED;
}

int CTCPEventModeClientSocket::Connect(const char *ip, uint16_t port)
{
    if (!ip) {
        UPNP_LOG_ERROR("null ip string");
        return UPNP_E_GENERAL;
    }
    MSocketAddress address;
    if (MInetAddr(ip, MSOCKET_FAMILY_IPV4, &address) != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to connect");
        return UPNP_E_GENERAL;
    }
    address.port = port;
    // The old connection is closed only after the address has parsed, so a bad address leaves it
    // in place.
    Close();
    MSocket *s = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    if (!s) {
        UPNP_LOG_ERROR("failed to open socket");
        return UPNP_E_GENERAL;
    }
    int32_t on = 1;
    // Non-blocking mode has to be set before the connect, or the connect could hold up the caller.
    if (MBSocketSetNonBlocking(s, 0, &on) != MSOCKET_OK || MBSocketConnect(s, &address) != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to connect");
        MBSocketClose(s);
        return UPNP_E_GENERAL;
    }
    socket = s;
    return 0;
}

int CTCPEventModeClientSocket::Close()
{
    if (socket)
        MBSocketClose(socket);
    socket = nullptr;
    return 0;
}

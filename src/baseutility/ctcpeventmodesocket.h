// The TCP side of the stack's sockets: reads a non-blocking socket into an
// output stream and writes to it from an input stream, in pieces of at most
// 8 KB after a near-zero poll, so a task's run step never waits on the
// network.
#ifndef BASEUTILITY_CTCPEVENTMODESOCKET_H
#define BASEUTILITY_CTCPEVENTMODESOCKET_H

#include <cstdint>

#include "platform_dependence/posix/msocket.h"

class UInputStream;
class UOutputStream;

// Outcomes of a read or write exchange.
enum : int32_t {
    UTCP_E_READ_CLOSED = -11100,      // readable, but nothing came: closed or failed
    UTCP_E_CONNECT_FAILED = -11101,   // the poll failed and the pending error cannot be read
    UTCP_E_WRITE_FAILED = -11102,     // the poll failed, or nothing could be sent
    UTCP_E_READ_POLL_FAILED = -11103, // the read poll failed
    UTCP_E_NOT_WRITABLE = -11104,     // the connection is still in progress
};

class MTCPSock
{
public:
    virtual ~MTCPSock() = default;
    virtual int ReadTo(UOutputStream *output, int32_t *received, int32_t maximum) = 0;
    virtual int WriteFrom(UInputStream *input, int32_t *sent, int32_t maximum) = 0;
};

class CTCPEventModeSocket : public MTCPSock
{
public:
    CTCPEventModeSocket();
    ~CTCPEventModeSocket() override;
    CTCPEventModeSocket(const CTCPEventModeSocket &) = delete;
    CTCPEventModeSocket &operator=(const CTCPEventModeSocket &) = delete;

    int ReadTo(UOutputStream *output, int32_t *received, int32_t maximum) override;
    int WriteFrom(UInputStream *input, int32_t *sent, int32_t maximum) override;

    // Takes ownership of an already connected socket (an accepted one).
    void SetSocket(MSocket *s);
    MSocket *GetSocket() const { return socket; }

protected:
    MSocket *socket = nullptr;
};

class MTCPClientSock : public MTCPSock
{
public:
    int ReadTo(UOutputStream *output, int32_t *received, int32_t maximum) override = 0;
    int WriteFrom(UInputStream *input, int32_t *sent, int32_t maximum) override = 0;
    virtual int Connect(const char *ip, uint16_t port) = 0;
    virtual int Close() = 0;
};

class CTCPEventModeClientSocket : public virtual CTCPEventModeSocket, public MTCPClientSock
{
public:
    int ReadTo(UOutputStream *output, int32_t *received, int32_t maximum) override
    {
        return CTCPEventModeSocket::ReadTo(output, received, maximum);
    }
    int WriteFrom(UInputStream *input, int32_t *sent, int32_t maximum) override
    {
        return CTCPEventModeSocket::WriteFrom(input, sent, maximum);
    }
    int Connect(const char *ip, uint16_t port) override;
    int Close() override;
};

#endif

// The stack's socket layer over BSD sockets. Every socket it opens is
// non-blocking; addresses are IPv4 only and kept in host byte order; the
// answers are the layer's own status values below.
#ifndef PLATFORM_DEPENDENCE_POSIX_MSOCKET_H
#define PLATFORM_DEPENDENCE_POSIX_MSOCKET_H

#include <cstdint>

struct sockaddr_in;

enum : int32_t {
    MSOCKET_OK = 0,           // also: would block, or connection in progress
    MSOCKET_E_GETNAME = 1,    // the local address cannot be read
    MSOCKET_E_ARGUMENT = 2,   // option, level or command outside the lists
    MSOCKET_E_FAMILY = 3,     // anything but IPv4
    MSOCKET_E_FAILED = 12288, // bind, listen, option, select, mode switch
    MSOCKET_E_RECEIVE = 12289,
    MSOCKET_E_SEND = 12290,
    MSOCKET_E_CONNECT = 12291,
    MSOCKET_E_MESSAGE_SIZE = 12298, // a datagram larger than the receive buffer
    MSOCKET_E_TIMEOUT = 12299,
};

// Families and types of MBSocketOpen.
enum : int32_t { MSOCKET_FAMILY_IPV4 = 0, MSOCKET_FAMILY_IPV6 = 1 };
enum : int32_t { MSOCKET_STREAM = 0, MSOCKET_DATAGRAM = 1 };

// Levels and options of MBSocketGetSockOpt / MBSocketSetSockOpt.
enum : int32_t {
    MSOCKET_LEVEL_SOCKET = 0,
    MSOCKET_LEVEL_IP = 2000,
    MSOCKET_LEVEL_TCP = 3000,

    MSOCKET_OPT_ERROR = 0,              // get: pending error (4 bytes)
    MSOCKET_OPT_EXCLUSIVE_ADDR = 2,     // 4 bytes
    MSOCKET_OPT_RCVBUF = 3,             // 4 bytes
    MSOCKET_OPT_REUSE_ADDR = 4,         // 4 bytes
    MSOCKET_OPT_MULTICAST_IF = 2009,    // an MMulticastRequest; its interface is used
    MSOCKET_OPT_MULTICAST_TTL = 2010,   // 4 bytes
    MSOCKET_OPT_ADD_MEMBERSHIP = 2012,  // an MMulticastRequest
    MSOCKET_OPT_DROP_MEMBERSHIP = 2013, // an MMulticastRequest
    MSOCKET_OPT_NODELAY = 3001,         // 4 bytes: send small writes at once
};

struct MSocket {
    int handle;
};

// 32 bytes, zeroed before use.
struct MSocketAddress {
    uint16_t family;  // MSOCKET_FAMILY_IPV4
    uint16_t port;    // host order
    uint32_t address; // host order
    uint8_t zero[24];
};

// The 8-byte membership record of the multicast options: group, then the
// local interface address, both in network byte order.
struct MMulticastRequest {
    uint32_t group;
    uint32_t interfaceAddress;
};

constexpr int kMaxFdSetSockets = 64;
struct MFdSetRecord {
    uint32_t count;
    MSocket *sockets[kMaxFdSetSockets];
};

struct MSocketTimeout {
    int32_t seconds;
    int32_t microseconds;
};

int32_t MBSocketInit();
int32_t MBSocketUninit();
MSocket *MBSocketOpen(int32_t family, int32_t type, int32_t protocol);
int32_t MBSocketClose(MSocket *s);
int32_t MBSocketConnect(MSocket *s, const MSocketAddress *address);
int32_t MBSocketBind(MSocket *s, const MSocketAddress *address);
int32_t MBSocketListen(MSocket *s, int32_t backlog);
MSocket *MBSocketAccept(MSocket *s, MSocketAddress *peer);
// Two connected non-blocking stream sockets of this process: a byte sent on
// one makes the other readable, which wakes a thread waiting in select.
int32_t MBSocketPair(MSocket **first, MSocket **second);
int32_t MBSocketRecv(MSocket *s, void *buffer, int32_t *n);
int32_t MBSocketSend(MSocket *s, const void *buffer, int32_t *n);
int32_t MBSocketRecvFrom(MSocket *s, void *buffer, int32_t *n, int32_t flags, MSocketAddress *from,
                         int32_t *addressLength);
int32_t MBSocketSendTo(MSocket *s, const void *buffer, int32_t *n, int32_t flags, const MSocketAddress *to);
int32_t MBSocketSetNonBlocking(MSocket *s, int32_t command, const int32_t *value);
// A null timeout waits without limit.
int32_t MBSocketSelect(MFdSetRecord *read, MFdSetRecord *write, MFdSetRecord *error,
                       const MSocketTimeout *timeout, int32_t *ready);
int32_t MBSocketGetSockOpt(MSocket *s, int32_t level, int32_t option, void *buffer, int32_t *length);
int32_t MBSocketSetSockOpt(MSocket *s, int32_t level, int32_t option, const void *value, int32_t length);
int32_t MBSocketGetSockName(MSocket *s, MSocketAddress *address);

int32_t MGetSocketAddressHtoN(const MSocketAddress *address, sockaddr_in *out);
int32_t MGetSocketAddressNtoH(const sockaddr_in *in, MSocketAddress *address);
int32_t MInetAddr(const char *text, int32_t family, MSocketAddress *address);
// buffer: at least 16 bytes.
int32_t MInetNtoa(const MSocketAddress *address, char *buffer);

void MFdZero(MFdSetRecord *set);
void MFdSet(MSocket *s, MFdSetRecord *set);
int32_t MFdIsSet(MSocket *s, const MFdSetRecord *set);

uint32_t MNtohl(uint32_t v);
uint16_t MNtohs(uint16_t v);
uint32_t MHtonl(uint32_t v);
uint16_t MHtons(uint16_t v);

#endif

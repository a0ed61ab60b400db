// The UDP socket of the multiplayer client and the simulated bad line.
#include "frontend/net/net_transport.h"
#include "base/util/console.h"
#include "base/util/rng.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

const char* net_error_name = nullptr;
float net_fake_lag = 0;
int net_fake_loss = 0;

namespace {

// The error names the client prints, from errno.  Interrupted and would-block
// calls are no error at all.
const char* error_name(int e)
{
    switch (e) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS:
    case EALREADY: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN:
    case ENETUNREACH: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    case ECONNRESET:
    case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN:
    case EPIPE: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

void set_error(int e) { net_error_name = error_name(e); }

// The simulated line: received datagrams wait fake_lag seconds, in arrival
// order, and fake_loss percent of them never arrive.
enum { LAG_SLOTS = 1024, LAG_BYTES = 1024 };
struct LagSlot {
    double arrival;
    unsigned char data[LAG_BYTES];
    int length;
    NetAddress from;
};
struct LagQueue {
    LagSlot slot[LAG_SLOTS];
    int order[LAG_SLOTS];  // oldest first
    int count;
};
LagQueue* lag_queue = nullptr;

LagQueue* lag_queue_get()
{
    if (lag_queue) return lag_queue;
    lag_queue = (LagQueue*)calloc(1, sizeof(LagQueue));
    if (!lag_queue) return nullptr;
    for (int i = 0; i < LAG_SLOTS; i++) lag_queue->order[i] = i;
    return lag_queue;
}

int recv_lagged(int socket, void* buffer, int size, NetAddress* from)
{
    LagQueue* q = lag_queue_get();
    if (!q) return net_receive(socket, buffer, size, from);
    const char* error = nullptr;
    while (q->count < LAG_SLOTS) {
        LagSlot* s = &q->slot[q->order[q->count]];
        s->arrival = game_clock;
        int n = net_receive(socket, s->data, LAG_BYTES, &s->from);
        if (n < 0) {
            // A datagram too long for a slot is gone: take the next one.
            if (net_error_name && strcmp(net_error_name, "WSAEMSGSIZE") == 0) continue;
            error = net_error_name;
            break;
        }
        s->length = n;
        if (sk_rand() < net_fake_loss * 327) continue;
        q->count++;
    }
    net_error_name = nullptr;
    if (q->count == 0) {
        net_error_name = error;
        return -1;
    }
    int first = q->order[0];
    LagSlot* s = &q->slot[first];
    if (!(s->arrival + net_fake_lag < game_clock)) return -1;
    // What does not fit the caller's buffer fails as the socket itself would.
    if (s->length > size) {
        net_error_name = "WSAEMSGSIZE";
    } else {
        memcpy(buffer, s->data, (size_t)s->length);
        if (from) *from = s->from;
    }
    int n = s->length;
    memmove(q->order, q->order + 1, sizeof(int) * (LAG_SLOTS - 1));
    q->order[LAG_SLOTS - 1] = first;
    q->count--;
    return net_error_name ? -1 : n;
}

}  // namespace

int net_resolve(NetAddress* address, const char* text, int default_port)
{
    net_error_name = nullptr;
    memset(address, 0, sizeof *address);
    address->length = (int)sizeof(sockaddr_in);
    if (!text) return 0;
    char host[256];
    int port = default_port;
    snprintf(host, sizeof host, "%s", text);
    if (strlen(text) >= sizeof host) return 0;
    const char* colon = strrchr(text, ':');
    int p;
    if (colon && sscanf(colon + 1, "%d", &p) == 1) {
        // A port the protocol cannot carry is no address at all (it would wrap).
        if (p < 1 || p > 65535) return 0;
        port = p;
        host[colon - text] = 0;
    }
    if (port < 1 || port > 65535) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr = ((const sockaddr_in*)found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    memcpy(address->addr, &sa, sizeof sa);
    return 1;
}

int net_socket_open()
{
    net_error_name = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        set_error(errno);
        if (!net_error_name) net_error_name = "Programmer too lazy error";
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        set_error(errno);
        if (!net_error_name) net_error_name = "Programmer too lazy error";
        close(s);
        return -1;
    }
    return s;
}

int net_send(int socket, const void* bytes, int length, const NetAddress* to)
{
    net_error_name = nullptr;
    ssize_t n = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL, (const sockaddr*)to->addr,
                       (socklen_t)to->length);
    if (n < 0) {
        set_error(errno);
        return -1;
    }
    return (int)n;
}

int net_receive(int socket, void* buffer, int size, NetAddress* from)
{
    net_error_name = nullptr;
    sockaddr_storage sa{};
    socklen_t len = sizeof(sockaddr_in);
    // Linux cuts a datagram to the buffer and says nothing: ask for its real
    // length and fail it, as a long datagram must not pass as a short one.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (sockaddr*)&sa, &len);
    if (n < 0) {
        set_error(errno);
        return -1;
    }
    if (n > size) {
        net_error_name = "WSAEMSGSIZE";
        return -1;
    }
    if (from) {
        memset(from, 0, sizeof *from);
        from->length = (int)(len < sizeof from->addr ? len : sizeof from->addr);
        memcpy(from->addr, &sa, (size_t)from->length);
    }
    return (int)n;
}

int net_recv(int socket, void* buffer, int size, NetAddress* from)
{
    if (net_fake_lag != 0 || net_fake_loss != 0) return recv_lagged(socket, buffer, size, from);
    return net_receive(socket, buffer, size, from);
}

void net_close_socket(int socket)
{
    net_error_name = nullptr;
    if (socket >= 0) close(socket);
}

// Nothing to start or stop for BSD sockets.
void net_cleanup() {}

int net_address_equal(const NetAddress* a, const NetAddress* b)
{
    sockaddr_in x, y;
    memcpy(&x, a->addr, sizeof x);
    memcpy(&y, b->addr, sizeof y);
    return x.sin_family == y.sin_family && x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

int net_lag_queue_built() { return lag_queue != nullptr; }

void net_lag_queue_free()
{
    free(lag_queue);
    lag_queue = nullptr;
}

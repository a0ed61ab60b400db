// The UDP socket the multiplayer client talks through: resolving "host" or
// "host:port", one non-blocking IPv4 datagram socket, sending and receiving,
// and the short error names the client prints.  With "--fake-lag" or
// "--fake-loss" received datagrams pass through a queue that holds each one
// back and drops some, to try the game on a bad line.
#pragma once

enum { NET_DEFAULT_PORT = 19800 };

// The address length (16 for IPv4) and the socket address bytes (family,
// port in network order, the IPv4 address, zeros).
struct NetAddress {
    int length;
    unsigned char addr[32];
};

// The name of the last socket error, or null; every call clears it first.
extern const char* net_error_name;
// Simulated line: received datagrams held back fake_lag seconds (0..1) and
// fake_loss percent (0..100) of them dropped.
extern float net_fake_lag;
extern int net_fake_loss;

// 1 when text ("host", "host:port") names an IPv4 address; a text after the
// last ':' that is no number leaves the whole text as the host name.
int net_resolve(NetAddress* address, const char* text, int default_port);
// A non-blocking datagram socket, or -1.
int net_socket_open();
// Bytes sent, or -1 with net_error_name.
int net_send(int socket, const void* bytes, int length, const NetAddress* to);
// Length of the datagram taken, or -1: with net_error_name null nothing was
// waiting.  A datagram longer than size fails with "WSAEMSGSIZE".
int net_receive(int socket, void* buffer, int size, NetAddress* from);
// net_receive through the simulated line when it is on.
int net_recv(int socket, void* buffer, int size, NetAddress* from);
void net_close_socket(int socket);
// At shutdown.
void net_cleanup();

// Whether two addresses are the same sender (family, port, IPv4 address).
int net_address_equal(const NetAddress* a, const NetAddress* b);
// Whether the simulated line's queue has been made (tests).
int net_lag_queue_built();
// Forgets the queued datagrams and the queue itself (tests).
void net_lag_queue_free();

// The UDP transport: resolving "host[:port]", receiving with and without the
// simulated bad line, and the error names.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "base/util/console.h"
#include "frontend/net/net_transport.h"
#include "tests/net/race_server.h"

namespace {

sockaddr_in as_ipv4(const NetAddress& a)
{
    sockaddr_in s{};
    memcpy(&s, a.addr, sizeof s);
    return s;
}

bool wait_readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
}

// A client socket with a server that knows its port (the client has sent it
// one datagram).  Restores the simulated line afterwards.
struct NetTransport : ::testing::Test {
    TestRaceServer srv;
    int fd = -1;
    NetAddress to{};
    double saved_clock = game_clock;

    void SetUp() override
    {
        ASSERT_TRUE(srv.ok());
        net_fake_lag = 0;
        net_fake_loss = 0;
        net_lag_queue_free();
        ASSERT_EQ(net_resolve(&to, srv.address().c_str(), NET_DEFAULT_PORT), 1);
        fd = net_socket_open();
        ASSERT_GE(fd, 0);
        unsigned char hello = 99;
        ASSERT_EQ(net_send(fd, &hello, 1, &to), 1);
        ASSERT_TRUE(wait_readable_server());
    }
    void TearDown() override
    {
        if (fd >= 0) net_close_socket(fd);
        net_fake_lag = 0;
        net_fake_loss = 0;
        net_lag_queue_free();
        game_clock = saved_clock;
    }
    bool wait_readable_server()
    {
        for (int i = 0; i < 200 && srv.count(99) == 0; i++)
            if (srv.poll() == 0) ::poll(nullptr, 0, 5);
        return srv.count(99) == 1;
    }
};

}  // namespace

TEST_F(NetTransport, Resolve)
{
    struct Case {
        const char* text;
        int ok;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1", 1, NET_DEFAULT_PORT},
        {"127.0.0.1:20000", 1, 20000},
        {"localhost", 1, NET_DEFAULT_PORT},
        {"localhost:20001", 1, 20001},
        // Not a number after the ':': the whole text is the host name.
        {"localhost:abc", 0, 0},
        // Ports outside 1..65535 name no port.
        {"127.0.0.1:70000", 0, 0},
        {"127.0.0.1:0", 0, 0},
        {"127.0.0.1:-5", 0, 0},
        {"no-such-host.invalid", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetAddress a;
        memset(&a, 0x55, sizeof a);
        ASSERT_EQ(net_resolve(&a, c.text, NET_DEFAULT_PORT), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.length, 16);
        sockaddr_in s = as_ipv4(a);
        EXPECT_EQ(s.sin_family, AF_INET);
        EXPECT_EQ(ntohs(s.sin_port), c.port);
        EXPECT_EQ(ntohl(s.sin_addr.s_addr), 0x7f000001u);
        for (size_t i = 8; i < sizeof a.addr; i++) EXPECT_EQ(a.addr[i], 0) << i;
    }
}

// Nothing waiting, a datagram too long for the buffer, a normal one and its
// sender.
TEST_F(NetTransport, Receive)
{
    unsigned char buf[1100];
    NetAddress from{};
    EXPECT_EQ(net_receive(fd, buf, 1023, &from), -1);
    EXPECT_EQ(net_error_name, nullptr);

    ASSERT_TRUE(srv.send_raw(NetBytes(1100, 7)));
    ASSERT_TRUE(wait_readable(fd));
    EXPECT_EQ(net_receive(fd, buf, 1023, &from), -1);
    ASSERT_NE(net_error_name, nullptr);
    EXPECT_STREQ(net_error_name, "WSAEMSGSIZE");

    ASSERT_TRUE(srv.send_raw(NetBytes{1, 2, 3}));
    ASSERT_TRUE(wait_readable(fd));
    EXPECT_EQ(net_receive(fd, buf, 1023, &from), 3);
    EXPECT_EQ(net_error_name, nullptr);
    EXPECT_EQ(buf[2], 3);
    EXPECT_TRUE(net_address_equal(&from, &to));
    EXPECT_FALSE(net_lag_queue_built());
}

// Without a simulated line the queue is never made; with a lag a datagram
// taken at 10.0 comes out only after 10.25.
TEST_F(NetTransport, FakeLag)
{
    unsigned char buf[64];
    NetAddress from{};
    ASSERT_TRUE(srv.send_raw(NetBytes{4, 5}));
    ASSERT_TRUE(wait_readable(fd));
    EXPECT_EQ(net_recv(fd, buf, sizeof buf, &from), 2);
    EXPECT_FALSE(net_lag_queue_built());

    net_fake_lag = 0.25f;
    game_clock = 10.0;
    ASSERT_TRUE(srv.send_raw(NetBytes{6, 7, 8}));
    ASSERT_TRUE(wait_readable(fd));
    EXPECT_EQ(net_recv(fd, buf, sizeof buf, &from), -1);
    EXPECT_TRUE(net_lag_queue_built());
    EXPECT_EQ(net_error_name, nullptr);
    game_clock = 10.2;
    EXPECT_EQ(net_recv(fd, buf, sizeof buf, &from), -1);
    game_clock = 10.25;
    EXPECT_EQ(net_recv(fd, buf, sizeof buf, &from), -1);
    game_clock = 10.2501;
    ASSERT_EQ(net_recv(fd, buf, sizeof buf, &from), 3);
    EXPECT_EQ(buf[0], 6);
    EXPECT_TRUE(net_address_equal(&from, &to));
    EXPECT_EQ(net_recv(fd, buf, sizeof buf, &from), -1);
}

// A loss of 100 % drops nearly everything (the odds let 68 of 32768 through),
// and the dropped datagrams are taken off the socket.
TEST_F(NetTransport, FakeLoss)
{
    net_fake_loss = 100;
    game_clock = 20.0;
    unsigned char buf[64];
    NetAddress from{};
    int through = 0;
    const int batches = 40, batch = 50;
    for (int i = 0; i < batches; i++) {
        for (int k = 0; k < batch; k++) ASSERT_TRUE(srv.send_raw(NetBytes{9, (unsigned char)k}));
        game_clock += 0.01;
        while (net_recv(fd, buf, sizeof buf, &from) > 0) through++;
        EXPECT_EQ(net_error_name, nullptr);
    }
    EXPECT_LE(through, batches * batch / 100);
    net_fake_loss = 0;
    EXPECT_EQ(net_receive(fd, buf, sizeof buf, &from), -1);
    EXPECT_EQ(net_error_name, nullptr);
}

// The test race server: raw BSD sockets and its own little-endian packing.
#include "tests/net/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/util/rmd160.h"

namespace {

// Datagrams flow through poll, which drains the socket, records each sender as the current client,
// logs the bytes and passes them to handle. There the type byte selects an answer, built by a pack
// function from the current config and sent through send_to to that client. The join has no state
// of its own: each step follows from the acknowledgment just received, so tests can change config
// or send packets by hand between polls. Nothing can be sent until poll has taken a first
// datagram, because only that supplies the destination.
int open_loopback_socket(int* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel pick a free port, so getsockname has to follow bind to
    // learn it. Non-blocking mode is what lets poll stop once the queue is empty instead of
    // hanging the test.
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    if (port) *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

uint32_t ServerDatagram::u32(size_t offset) const
{
    // A field at offset 9 needs at least 13 bytes. Since a short datagram reads as 0, callers for
    // which 0 is a real value check the size themselves.
    if (offset + 4 > bytes.size()) return 0;
    return TestRaceServer::get_u32(bytes.data() + offset);
}

std::string ServerDatagram::text(size_t offset) const
{
    if (offset >= bytes.size()) return "";
    return std::string(bytes.begin() + (long)offset, bytes.end());
}

TestRaceServer::TestRaceServer() { fd_ = open_loopback_socket(&port_); }

TestRaceServer::~TestRaceServer()
{
    if (fd_ >= 0) close(fd_);
}

std::string TestRaceServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void TestRaceServer::set_track_digest(const unsigned char digest[20]) { memcpy(config.digest, digest, 20); }

int TestRaceServer::poll()
{
    int taken = 0;
    // Runs until recvfrom fails, which on this socket normally means that nothing is waiting. If
    // the socket never opened, the loop is skipped and the result is 0.
    while (fd_ >= 0) {
        unsigned char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (sockaddr*)&from, &len);
        if (n < 0) break;
        ServerDatagram d;
        // UDP allows empty datagrams; buf[0] is then unset, and -1 keeps them apart from type 0,
        // connect.
        d.type = n > 0 ? buf[0] : -1;
        d.bytes.assign(buf, buf + n);
        d.from_host = ntohl(from.sin_addr.s_addr);
        d.from_port = ntohs(from.sin_port);
        // The newest sender becomes the client. This must precede handle, whose answers go to this
        // address.
        client_host_ = d.from_host;
        client_port_ = d.from_port;
        log_.push_back(d);
        handle(d);
        taken++;
    }
    return taken;
}

void TestRaceServer::handle(const ServerDatagram& d)
{
    const Config& c = config;
    switch (d.type) {
    case 0:  // connect
        if (c.answer_join) send_hello();
        break;
    case 3: {  // client info
        proof_ok_ = true;
        if (!c.password.empty()) {
            unsigned char want[4];
            password_proof(c.password, c.connection_id, want);
            // The proof occupies bytes 9 to 12, so a client info shorter than 13 bytes counts as a
            // wrong password.
            proof_ok_ = d.bytes.size() >= 13 && memcmp(d.bytes.data() + 9, want, 4) == 0;
        }
        // The proof is judged before this test, so proof_ok() is current even with scripted
        // answers off; bad_passwords_ counts only refusals that are answered.
        if (!c.answer_join) break;
        if (!proof_ok_) {
            bad_passwords_++;
            send_message("Bad password");
            break;
        }
        send_race_info();
        break;
    }
    case 5:  // track acknowledgment
        // 41 lies above every valid slot and tells answer_bike_ack that no rider has been
        // acknowledged yet. An acknowledgment for another race id gets no answer.
        if (c.answer_join && d.u32(9) == c.race_id) answer_bike_ack(WARM_UP_SLOT + 1);
        break;
    case 7:  // bike acknowledgment
        // Without the size check a short packet would read as an acknowledgment of slot 0.
        if (c.answer_join && d.u32(9) == c.race_id && d.bytes.size() >= 17) answer_bike_ack(d.u32(13));
        break;
    case 9:  // ready
        if (c.answer_join && d.u32(9) == c.race_id) send_tick_sync(0);
        break;
    case 11:  // the client's state
        if (!c.stream.empty()) {
            // Works on a copy, so the ticks stored in config.stream stay as the test set them.
            std::vector<ServerStateRecord> records = c.stream;
            for (ServerStateRecord& r : records) r.tick = tick_;
            send_states(records, d.u32(17));
        }
        break;
    case 14:  // restart: the client asks for the new race
        if (c.answer_join) send_race_info();
        break;
    case 15:  // goodbye
        if (c.answer_goodbye) send_disconnected();
        break;
    case 17: {  // reliable
        // The sequence number is in bytes 9 to 12 and the subtype in byte 13; the payload may be
        // empty.
        if (d.bytes.size() < 14) break;
        uint32_t seq = d.u32(9);
        // Repeats are acknowledged too, before the duplicate check; otherwise a client whose first
        // acknowledgment was lost would keep resending.
        if (c.ack_reliable) send_ack(seq);
        auto it = std::find_if(reliables_.begin(), reliables_.end(),
                               [seq](const ClientReliable& r) { return r.seq == seq; });
        if (it != reliables_.end()) {
            it->copies++;
            break;
        }
        reliables_.push_back(ClientReliable{seq, d.bytes[13], NetBytes(d.bytes.begin() + 14, d.bytes.end()), 1});
        break;
    }
    default:  // 13 restart request, 18 acknowledgments: logged only
        break;
    }
}

// After the track acknowledgment (acked_slot above every slot) or the bike
// acknowledgment of acked_slot: the next announced rider, or the own slot.
void TestRaceServer::answer_bike_ack(uint32_t acked_slot)
{
    // With riders 1 and 3, 41 announces rider 1, 1 announces rider 3, and 3 finds no higher slot,
    // so the own slot follows. Riders out of ascending order could be skipped.
    for (const ServerRider& r : config.riders) {
        if (acked_slot > WARM_UP_SLOT || r.slot > acked_slot) {
            send_rider_info(r.slot, r.description);
            return;
        }
    }
    send_your_slot();
}

std::vector<ServerDatagram> TestRaceServer::received(int type) const
{
    std::vector<ServerDatagram> out;
    for (const ServerDatagram& d : log_)
        if (d.type == type) out.push_back(d);
    return out;
}

int TestRaceServer::count(int type) const
{
    return (int)std::count_if(log_.begin(), log_.end(), [type](const ServerDatagram& d) { return d.type == type; });
}

std::vector<ClientReliable> TestRaceServer::client_reliables(int subtype) const
{
    std::vector<ClientReliable> out;
    for (const ClientReliable& r : reliables_)
        if (r.subtype == subtype) out.push_back(r);
    return out;
}

std::vector<uint32_t> TestRaceServer::acks() const
{
    std::vector<uint32_t> out;
    // The size check keeps a short packet from appearing as sequence number 0, which is a valid
    // one.
    for (const ServerDatagram& d : log_)
        if (d.type == 18 && d.bytes.size() >= 13) out.push_back(d.u32(9));
    return out;
}

std::vector<uint32_t> TestRaceServer::bike_acks() const
{
    std::vector<uint32_t> out;
    for (const ServerDatagram& d : log_)
        if (d.type == 7 && d.bytes.size() >= 17) out.push_back(d.u32(13));
    return out;
}

// Also forgets which reliable messages were seen, so a later resend is recorded as new with one
// copy. The client address, proof result, bad password count and next sequence number are kept.
void TestRaceServer::clear_log()
{
    log_.clear();
    reliables_.clear();
}

bool TestRaceServer::send_to(int fd, const NetBytes& bytes)
{
    // Port 0 marks that no client is known yet.
    if (fd < 0 || client_port_ == 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(client_host_);
    a.sin_port = htons(client_port_);
    return sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&a, sizeof a) == (ssize_t)bytes.size();
}

bool TestRaceServer::send_raw(const NetBytes& bytes) { return send_to(fd_, bytes); }

bool TestRaceServer::send_raw_from_other(const NetBytes& bytes)
{
    // fd_ still holds its own port, so this socket gets a different one. If opening fails, send_to
    // rejects the -1 and the result is false.
    int fd = open_loopback_socket(nullptr);
    bool sent = send_to(fd, bytes);
    if (fd >= 0) close(fd);
    return sent;
}

bool TestRaceServer::send_full() { return send_raw(NetBytes{1}); }

bool TestRaceServer::send_restart(uint32_t new_race_id)
{
    // From here on handle ignores acknowledgments that carry the old race id, even if the send
    // fails.
    config.race_id = new_race_id;
    return send_raw(pack_u32(14, new_race_id));
}

uint32_t TestRaceServer::send_reliable_next(int subtype, const NetBytes& payload)
{
    // The number is used up even when sending fails, as the send result is dropped.
    uint32_t seq = next_seq_++;
    send_reliable(seq, subtype, payload);
    return seq;
}

void TestRaceServer::put_u32(NetBytes& b, uint32_t v)
{
    // Lowest byte first: 0x5eed1234 becomes 34 12 ed 5e.
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

uint32_t TestRaceServer::get_u32(const unsigned char* p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

NetBytes TestRaceServer::pack_u32(int type, uint32_t value)
{
    NetBytes b{(unsigned char)type};
    put_u32(b, value);
    return b;
}

NetBytes TestRaceServer::pack_text(int type, const std::string& text)
{
    NetBytes b{(unsigned char)type};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

NetBytes TestRaceServer::pack_hello(uint32_t client_slot, uint32_t connection_id, uint32_t protocol)
{
    NetBytes b{2};
    put_u32(b, client_slot);
    put_u32(b, connection_id);
    put_u32(b, protocol);
    return b;
}

NetBytes TestRaceServer::pack_race_info(uint32_t race_id, uint32_t time_limit, uint32_t laps, uint32_t gate_drop_tick,
                                        const unsigned char digest[20], const std::string& track)
{
    NetBytes b{4};
    put_u32(b, race_id);
    put_u32(b, time_limit);
    put_u32(b, laps);
    put_u32(b, gate_drop_tick);
    // The digest fills bytes 17 to 36, so the track name starts at byte 37.
    b.insert(b.end(), digest, digest + 20);
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

NetBytes TestRaceServer::race_info_packet() const
{
    return pack_race_info(config.race_id, config.time_limit, config.laps, config.gate_drop_tick, config.digest,
                          config.track);
}

NetBytes TestRaceServer::pack_rider_info(uint32_t race_id, uint32_t slot, const std::string& text)
{
    NetBytes b{6};
    put_u32(b, race_id);
    put_u32(b, slot);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

NetBytes TestRaceServer::pack_your_slot(uint32_t race_id, uint32_t race_slot, const std::string& text)
{
    NetBytes b{8};
    put_u32(b, race_id);
    put_u32(b, race_slot);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

NetBytes TestRaceServer::pack_tick_sync(uint32_t race_id, uint32_t server_tick, uint32_t echo)
{
    NetBytes b{10};
    put_u32(b, race_id);
    put_u32(b, server_tick);
    put_u32(b, echo);
    return b;
}

NetBytes TestRaceServer::pack_states_count(uint32_t race_id, uint32_t server_tick, uint32_t echo, uint32_t count,
                                           const std::vector<ServerStateRecord>& records)
{
    NetBytes b{11};
    put_u32(b, race_id);
    put_u32(b, server_tick);
    put_u32(b, echo);
    put_u32(b, count);
    for (const ServerStateRecord& r : records) {
        // Slot and lag share one word: slot 1 with lag 9 gives 1 + 9 * 64 = 577. Slots above 63
        // lose their high bits.
        put_u32(b, (r.slot & 63u) | r.lag << 6);
        put_u32(b, r.tick);
        b.insert(b.end(), r.frame, r.frame + FRAME_BYTES);
    }
    return b;
}

NetBytes TestRaceServer::pack_states(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                                     const std::vector<ServerStateRecord>& records)
{
    return pack_states_count(race_id, server_tick, echo, (uint32_t)records.size(), records);
}

NetBytes TestRaceServer::pack_reliable(uint32_t seq, int subtype, const NetBytes& payload)
{
    // Server messages carry no slot or connection id, so the sequence number is at byte 1 and the
    // subtype at 5, against 9 and 13 in the client's.
    NetBytes b{17};
    put_u32(b, seq);
    b.push_back((unsigned char)subtype);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

NetBytes TestRaceServer::gates_payload(uint32_t race_id, const std::vector<ServerGateRecord>& records)
{
    // Has no type byte, since pack_reliable puts the header in front. The record count is in bytes
    // 4 to 7.
    NetBytes b;
    put_u32(b, race_id);
    put_u32(b, (uint32_t)records.size());
    for (const ServerGateRecord& r : records) {
        put_u32(b, r.slot);
        put_u32(b, r.entry);
        put_u32(b, r.tick);
    }
    return b;
}

void TestRaceServer::password_proof(const std::string& password, uint32_t connection_id, unsigned char out[4])
{
    NetBytes input(password.begin(), password.end());
    put_u32(input, connection_id);
    Rmd160Ctx c;
    rmd160_init(&c);
    rmd160_update(&c, input.data(), (long)input.size());
    rmd160_final(&c);
    // Takes the first four digest bytes in reverse: a digest starting 90 3d c7 31 gives the proof
    // 31 c7 3d 90.
    for (int i = 0; i < 4; i++) out[i] = c.digest[3 - i];
}

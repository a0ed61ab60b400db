// A small race server for the multiplayer client's tests: one non-blocking
// UDP socket on 127.0.0.1 (any free port), its own packing of the wire
// packets, a scripted join (hello, race info, rider infos, your slot, tick
// sync) and the server's side of the reliable channel.  Every datagram it
// receives is kept so that tests can look at what the client sent.  It knows
// nothing of the game's own network code and works just as well against the
// game binary over loopback.
//
// Wire: byte 0 the type, integers 32-bit little endian, texts unterminated to
// the end of the datagram.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using NetBytes = std::vector<unsigned char>;

// One datagram the server took, with its sender (host byte order).
struct ServerDatagram {
    int type;  // byte 0, -1 for an empty datagram
    NetBytes bytes;
    uint32_t from_host;
    uint16_t from_port;
    // The 32-bit little-endian field at offset (0 when the datagram is shorter).
    uint32_t u32(size_t offset) const;
    // The bytes from offset to the end as text ("" when shorter).
    std::string text(size_t offset) const;
};

// A reliable message of the client's (type 17), each sequence number once.
struct ClientReliable {
    uint32_t seq;
    int subtype;
    NetBytes payload;  // bytes 14..
    int copies;        // how often it arrived
};

// A rider the server announces during the join.
struct ServerRider {
    uint32_t slot;
    std::string description;  // "bike|body|bike texture|wheel|helmet\nnumber\nname"
};

// One 47-byte record of a states packet (type 11).
struct ServerStateRecord {
    uint32_t slot;  // bits 0..5 on the wire
    uint32_t lag;   // bits 6..31 on the wire
    uint32_t tick;
    unsigned char frame[39];
};

// One 12-byte record of a gate-crossing reliable message (subtype 21).
struct ServerGateRecord {
    uint32_t slot;
    uint32_t entry;
    uint32_t tick;
};

class TestRaceServer {
public:
    enum {
        PROTOCOL = 4,
        WARM_UP_SLOT = 40,
        STATE_RECORD_BYTES = 47,
        FRAME_BYTES = 39,
    };

    // What the server answers with.  Change it before (or during) the join.
    struct Config {
        std::string password;  // "" = none (any proof is accepted)
        uint32_t protocol = PROTOCOL;
        uint32_t client_slot = 2;
        uint32_t connection_id = 0x5eed1234u;
        uint32_t race_id = 7;
        uint32_t time_limit = 0;  // ticks; 0 = a race of laps
        uint32_t laps = 2;
        uint32_t gate_drop_tick = 1000;
        std::string track = "rabbithill";
        unsigned char digest[20] = {};
        std::vector<ServerRider> riders;  // announced in ascending slot order
        uint32_t race_slot = 3;           // the client's start position; 40 = warm-up
        std::string own_description = "yz250|||||\n7\nTester";
        // The scripted answers; off, the server only logs (tests answer by hand).
        bool answer_join = true;       // connect, client info, track/bike acks, ready, restart
        bool answer_goodbye = true;    // goodbye -> disconnected
        bool ack_reliable = true;      // client reliable -> ack 18
        // With records here, every client state packet is answered with a
        // states packet of them (their ticks set to the server tick, the
        // echo the client's local tick).
        std::vector<ServerStateRecord> stream;
    };
    Config config;

    TestRaceServer();  // binds 127.0.0.1:0
    ~TestRaceServer();
    TestRaceServer(const TestRaceServer&) = delete;
    TestRaceServer& operator=(const TestRaceServer&) = delete;

    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }
    std::string address() const;  // "127.0.0.1:<port>"
    void set_track_digest(const unsigned char digest[20]);

    // Takes every waiting datagram, logs it and answers as scripted; returns
    // how many were taken.
    int poll();

    // The server clock.
    void set_tick(uint32_t tick) { tick_ = tick; }
    void advance(uint32_t ticks = 1) { tick_ += ticks; }
    uint32_t tick() const { return tick_; }

    // What arrived.
    const std::vector<ServerDatagram>& log() const { return log_; }
    std::vector<ServerDatagram> received(int type) const;
    int count(int type) const;
    std::vector<ServerDatagram> states() const { return received(11); }
    int goodbyes() const { return count(15); }
    const std::vector<ClientReliable>& client_reliables() const { return reliables_; }
    std::vector<ClientReliable> client_reliables(int subtype) const;
    // Sequence numbers of the server's reliable messages the client acknowledged
    // (type 18, in arrival order, repeats kept).
    std::vector<uint32_t> acks() const;
    // Bike acknowledgments' slots (type 7, in arrival order).
    std::vector<uint32_t> bike_acks() const;
    // Whether the last client info's proof matched the password (always true
    // without a password), and how many "Bad password" answers went out.
    bool proof_ok() const { return proof_ok_; }
    int bad_passwords() const { return bad_passwords_; }
    void clear_log();

    // Whether a datagram has arrived (the answers go to its sender).
    bool has_client() const { return client_port_ != 0; }

    // Sending to the client (false before it has sent anything, or on a
    // failed send).
    bool send_raw(const NetBytes& bytes);
    // The same datagram from another socket (another port): the client must
    // ignore it.
    bool send_raw_from_other(const NetBytes& bytes);
    bool send_full();
    bool send_hello() { return send_raw(pack_hello(config.client_slot, config.connection_id, config.protocol)); }
    bool send_race_info() { return send_raw(race_info_packet()); }
    bool send_rider_info(uint32_t slot, const std::string& text)
    {
        return send_raw(pack_rider_info(config.race_id, slot, text));
    }
    bool send_your_slot() { return send_raw(pack_your_slot(config.race_id, config.race_slot, config.own_description)); }
    bool send_tick_sync(uint32_t echo = 0) { return send_raw(pack_tick_sync(config.race_id, tick_, echo)); }
    bool send_states(const std::vector<ServerStateRecord>& records, uint32_t echo = 0)
    {
        return send_raw(pack_states(config.race_id, tick_, echo, records));
    }
    bool send_value(uint32_t value) { return send_raw(pack_u32(13, value)); }
    // Announces a new race (type 14) and takes its id for the next race info.
    bool send_restart(uint32_t new_race_id);
    bool send_disconnected() { return send_raw(NetBytes{15}); }
    bool send_message(const std::string& text) { return send_raw(pack_text(16, text)); }
    // A reliable message with an explicit sequence number.
    bool send_reliable(uint32_t seq, int subtype, const NetBytes& payload)
    {
        return send_raw(pack_reliable(seq, subtype, payload));
    }
    // With the server's next sequence number (from 0); returns the number used.
    uint32_t send_reliable_next(int subtype, const NetBytes& payload);
    uint32_t send_gates(const std::vector<ServerGateRecord>& records)
    {
        return send_reliable_next(21, gates_payload(config.race_id, records));
    }
    uint32_t send_chat(const std::string& text) { return send_reliable_next(19, NetBytes(text.begin(), text.end())); }
    uint32_t send_option(const std::string& text) { return send_reliable_next(24, NetBytes(text.begin(), text.end())); }
    bool send_ack(uint32_t client_seq) { return send_raw(pack_u32(18, client_seq)); }
    uint32_t next_seq() const { return next_seq_; }
    void set_next_seq(uint32_t seq) { next_seq_ = seq; }

    // Packet builders (whole datagrams).
    static NetBytes pack_u32(int type, uint32_t value);
    static NetBytes pack_text(int type, const std::string& text);
    static NetBytes pack_hello(uint32_t client_slot, uint32_t connection_id, uint32_t protocol);
    static NetBytes pack_race_info(uint32_t race_id, uint32_t time_limit, uint32_t laps, uint32_t gate_drop_tick,
                                   const unsigned char digest[20], const std::string& track);
    NetBytes race_info_packet() const;  // from the config
    static NetBytes pack_rider_info(uint32_t race_id, uint32_t slot, const std::string& text);
    static NetBytes pack_your_slot(uint32_t race_id, uint32_t race_slot, const std::string& text);
    static NetBytes pack_tick_sync(uint32_t race_id, uint32_t server_tick, uint32_t echo);
    static NetBytes pack_states(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                                const std::vector<ServerStateRecord>& records);
    // A states packet whose record count says count, whatever the records.
    static NetBytes pack_states_count(uint32_t race_id, uint32_t server_tick, uint32_t echo, uint32_t count,
                                      const std::vector<ServerStateRecord>& records);
    static NetBytes pack_reliable(uint32_t seq, int subtype, const NetBytes& payload);
    static NetBytes gates_payload(uint32_t race_id, const std::vector<ServerGateRecord>& records);
    // The four proof bytes a client with this password sends for the id
    // (client info bytes 9..12).
    static void password_proof(const std::string& password, uint32_t connection_id, unsigned char out[4]);
    static void put_u32(NetBytes& b, uint32_t v);
    static uint32_t get_u32(const unsigned char* p);

private:
    void handle(const ServerDatagram& d);
    void answer_bike_ack(uint32_t acked_slot);
    bool send_to(int fd, const NetBytes& bytes);

    int fd_ = -1;
    int port_ = 0;
    uint32_t client_host_ = 0;
    uint16_t client_port_ = 0;
    uint32_t tick_ = 0;
    uint32_t next_seq_ = 0;
    bool proof_ok_ = true;
    int bad_passwords_ = 0;
    std::vector<ServerDatagram> log_;
    std::vector<ClientReliable> reliables_;
};

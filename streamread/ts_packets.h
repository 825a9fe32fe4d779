// Transport stream packets: 188 bytes, plain or behind a 4-byte time code
// (192) or before 16 parity bytes (204); found by their sync bytes and
// viewed as PID, payload start and payload.
#ifndef ZV_STREAMREAD_TS_PACKETS_H
#define ZV_STREAMREAD_TS_PACKETS_H

#include "streamread/file_window.h"

#include <cstddef>
#include <cstdint>

namespace zv::streamread {

inline constexpr size_t kTsPacketSize = 188;
inline constexpr unsigned kPatPid = 0x0000;
inline constexpr unsigned kNullPid = 0x1FFF;

// Packets read in sync from a window.
struct ts_packets {
    explicit ts_packets(file_window& window) : in(window) {}
    file_window& in;
    size_t stride = 0; // 0 until synced
};

// The next packet's 188 bytes, or null at the end; the position stays at it.
const uint8_t* nextPacket(ts_packets& ts);

// Moves past the packet that nextPacket gave.
void passPacket(ts_packets& ts);

struct packet_view {
    unsigned pid;
    bool start;             // payload_unit_start_indicator
    const uint8_t* payload; // null when the packet carries none
    size_t size;
};

packet_view viewPacket(const uint8_t* packet);

// True when packets run in sync from one of the first bytes: what a
// transport stream looks like, whatever its name.
bool looksLikeTransportStream(const uint8_t* bytes, size_t size);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_TS_PACKETS_H

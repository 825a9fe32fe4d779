// Transport stream packets: 188 bytes, plain or behind a 4-byte time code
// (192) or before 16 parity bytes (204); found by their sync bytes and
// viewed as PID, payload start and payload.
#ifndef ZV_STREAMREAD_TS_PACKETS_H
#define ZV_STREAMREAD_TS_PACKETS_H

#include "streamread/file_window.h"
#include "streamread/wire_bytes.h"

#include <cstddef>
#include <cstdint>

namespace zv::streamread {

inline constexpr size_t kTsPacketSize = 188;
inline constexpr unsigned kPatPid = 0x0000;
inline constexpr unsigned kNullPid = 0x1FFF;
inline constexpr size_t kPidCount = 0x2000;

// Packets read in sync from a window.
struct ts_packets {
    explicit ts_packets(file_window& window) : in(window) {}
    file_window& in;
    size_t stride = 0; // 0 until synced
};

inline constexpr uint8_t kTsSyncByte = 0x47;

// Moves to the next position from which packets run in sync and returns
// its packet, or null at the end.
const uint8_t* syncPacket(ts_packets& ts);

// The next packet's 188 bytes, or null at the end; the position stays at
// it. Every packet of a file passes here and through the two calls below,
// so they are inline.
inline const uint8_t* nextPacket(ts_packets& ts) {
    file_window& in = ts.in;
    if (ts.stride != 0 && in.need(kTsPacketSize) && in.data()[0] == kTsSyncByte) return in.data();
    return syncPacket(ts);
}

// Moves past the packet that nextPacket gave.
inline void passPacket(ts_packets& ts) {
    ts.in.skip(ts.stride);
}

// PID (13 bits) and payload_unit_start_indicator at 1.
inline constexpr size_t kTsPidAt = 1;
inline constexpr uint8_t kTsPayloadStart = 0x40;

inline unsigned packetPid(const uint8_t* p) {
    return static_cast<unsigned>(be16(p + kTsPidAt) & 0x1FFF);
}

inline bool packetStartsPayload(const uint8_t* p) {
    return (p[kTsPidAt] & kTsPayloadStart) != 0;
}

struct packet_view {
    unsigned pid;
    bool start;             // payload_unit_start_indicator
    const uint8_t* payload; // null when the packet carries none
    size_t size;
};

inline packet_view viewPacket(const uint8_t* p) {
    // The adaptation field and payload flags at 3; an adaptation field's
    // length byte follows the header.
    constexpr size_t kControlAt = 3;
    constexpr uint8_t kHasAdaptation = 0x20;
    constexpr uint8_t kHasPayload = 0x10;
    constexpr size_t kHeaderSize = 4;
    packet_view v{packetPid(p), packetStartsPayload(p), nullptr, 0};
    const uint8_t control = p[kControlAt];
    size_t at = kHeaderSize;
    if ((control & kHasAdaptation) != 0) at += 1 + size_t{p[kHeaderSize]};
    if ((control & kHasPayload) == 0 || at >= kTsPacketSize) return v;
    v.payload = p + at;
    v.size = kTsPacketSize - at;
    return v;
}

// True when packets run in sync from one of the first bytes: what a
// transport stream looks like, whatever its name.
bool looksLikeTransportStream(const uint8_t* bytes, size_t size);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_TS_PACKETS_H

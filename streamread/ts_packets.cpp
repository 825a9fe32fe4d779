// Sync over runs of packets and the packet header's fields.
#include "streamread/ts_packets.h"

#include <cstring>

namespace zv::streamread {
namespace {

constexpr size_t kStrides[] = {188, 192, 204};
constexpr size_t kLongestStride = 204;
// Sync counts once this many packets in a row start with the sync byte.
constexpr size_t kSyncRun = 5;
constexpr size_t kSyncSpan = (kSyncRun - 1) * kLongestStride + kTsPacketSize;

// True when a full run of packets at this stride starts at `at`, or as much
// of one as the bytes hold (at least one packet).
bool syncRunAt(const uint8_t* p, size_t n, size_t at, size_t stride) {
    size_t seen = 0;
    for (size_t k = 0; k < kSyncRun; ++k) {
        const size_t q = at + k * stride;
        if (q + kTsPacketSize > n) break;
        if (p[q] != kTsSyncByte) return false;
        ++seen;
    }
    return seen > 0;
}

size_t strideAt(const uint8_t* p, size_t n, size_t at) {
    for (size_t stride : kStrides)
        if (syncRunAt(p, n, at, stride)) return stride;
    return 0;
}

// Finds the next position from which packets run in sync, and their stride.
bool findSync(ts_packets& ts) {
    file_window& in = ts.in;
    for (;;) {
        const bool whole = in.need(kSyncSpan);
        const uint8_t* p = in.data();
        const size_t n = in.available();
        if (n < kTsPacketSize) return false;
        // Short of the end, a position counts only with a full run ahead of it.
        const size_t last = whole ? n - kSyncSpan : n - kTsPacketSize;
        for (size_t at = 0; at <= last; ++at) {
            const void* hit = std::memchr(p + at, kTsSyncByte, last + 1 - at);
            if (hit == nullptr) break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            if (const size_t stride = strideAt(p, n, at); stride != 0) {
                in.advance(at);
                ts.stride = stride;
                return true;
            }
        }
        in.advance(last + 1);
    }
}

} // namespace

const uint8_t* syncPacket(ts_packets& ts) {
    if (!findSync(ts)) return nullptr;
    return ts.in.data();
}

bool looksLikeTransportStream(const uint8_t* bytes, size_t size) {
    // A recording may start inside a packet: the first sync byte lies
    // within one stride, and a whole run must follow it.
    for (size_t at = 0; at < kLongestStride && at + kSyncSpan <= size; ++at)
        if (bytes[at] == kTsSyncByte && strideAt(bytes, at + kSyncSpan, at) != 0) return true;
    return false;
}

} // namespace zv::streamread

// Transport streams taken apart into their 188-byte packets and put back
// together, for tests that edit files made by real muxers: other packet
// sizes, tables rewritten or moved, packets dropped.
#ifndef ZV_TESTS_STREAMREAD_TS_EDIT_H
#define ZV_TESTS_STREAMREAD_TS_EDIT_H

#include "streamread/wire_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zv::test {

using bytes = std::vector<uint8_t>;
inline constexpr size_t kTsPacket = 188;

// Offset of the first sync byte and the packet stride.
inline std::pair<size_t, size_t> tsLayout(const bytes& b) {
    for (const auto& [first, stride] : {std::pair<size_t, size_t>{4, 192}, {0, 204}})
        if (b.size() > first + 2 * stride && b[first] == 0x47 && b[first + stride] == 0x47 &&
            b[first + 2 * stride] == 0x47)
            return {first, stride};
    return {0, kTsPacket};
}

inline std::vector<bytes> tsPackets(const bytes& b) {
    const auto [first, stride] = tsLayout(b);
    std::vector<bytes> packets;
    for (size_t at = first; at + kTsPacket <= b.size(); at += stride)
        packets.emplace_back(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at + kTsPacket));
    return packets;
}

// 188-byte packets, or each behind a 4-byte time code (192) or before 16
// parity bytes (204). No byte of the time code looks like a sync byte.
inline bytes joinPackets(const std::vector<bytes>& packets, size_t stride) {
    bytes out;
    uint32_t clock = 0;
    for (const bytes& p : packets) {
        if (stride == 192) {
            clock += 1234;
            for (int i = 3; i >= 0; --i)
                out.push_back(static_cast<uint8_t>((clock >> (8 * i)) & 0x3F));
        }
        out.insert(out.end(), p.begin(), p.end());
        if (stride == 204) out.insert(out.end(), 16, uint8_t{0x5A});
    }
    return out;
}

inline unsigned pidOf(const bytes& packet) {
    return ((packet[1] & 0x1Fu) << 8) | packet[2];
}

inline bool startsPayload(const bytes& packet) {
    return (packet[1] & 0x40) != 0;
}

// A packet of `pid` that carries `payload` (184 bytes at most), stuffed with
// 0xFF as sections are.
inline bytes tsPacket(unsigned pid, bool start, const bytes& payload) {
    bytes p(kTsPacket, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid & 0xFF);
    p[3] = 0x10;
    std::copy(payload.begin(), payload.begin() + std::min<long>(payload.size(), 184),
              p.begin() + 4);
    return p;
}

// A long-form section: table id, the id after it (program number), version
// and current_next_indicator, section `number` of `last` (0 of 0 unless
// given), then `body` and the CRC.
inline bytes psiSection(uint8_t table_id, unsigned id, int version, bool current, const bytes& body,
                        uint8_t number = 0, uint8_t last = 0) {
    bytes s = {table_id,
               0,
               0,
               static_cast<uint8_t>(id >> 8),
               static_cast<uint8_t>(id),
               static_cast<uint8_t>(0xC0 | ((version & 0x1F) << 1) | (current ? 1 : 0)),
               number,
               last};
    s.insert(s.end(), body.begin(), body.end());
    const size_t length = s.size() - 3 + 4;
    s[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
    s[2] = static_cast<uint8_t>(length);
    const uint32_t crc = zv::streamread::mpegCrc32(s.data(), s.size());
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return s;
}

// PAT body: (program number, PMT PID) pairs.
inline bytes patBody(const std::vector<std::pair<unsigned, unsigned>>& programmes) {
    bytes b;
    for (auto [number, pid] : programmes)
        b.insert(b.end(), {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                           static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)});
    return b;
}

// PMT body: PCR PID, no programme info, then (stream type, PID) entries,
// each with `descriptors` bytes of a stuffing-like private descriptor.
inline bytes pmtBody(unsigned pcr_pid, const std::vector<std::pair<uint8_t, unsigned>>& streams,
                     size_t descriptors = 0) {
    bytes b = {static_cast<uint8_t>(0xE0 | (pcr_pid >> 8)), static_cast<uint8_t>(pcr_pid), 0xF0, 0};
    for (auto [type, pid] : streams) {
        b.insert(b.end(), {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid),
                           static_cast<uint8_t>(0xF0 | (descriptors >> 8)),
                           static_cast<uint8_t>(descriptors)});
        for (size_t left = descriptors; left > 0;) {
            const size_t n = std::min<size_t>(left - 2, 255);
            b.insert(b.end(), {0x80, static_cast<uint8_t>(n)}); // user private
            b.insert(b.end(), n, uint8_t{0});
            left -= n + 2;
        }
    }
    return b;
}

// The packets that carry one section (pointer field first).
inline std::vector<bytes> sectionPackets(unsigned pid, const bytes& section) {
    bytes payload = {0};
    payload.insert(payload.end(), section.begin(), section.end());
    std::vector<bytes> out;
    for (size_t at = 0; at < payload.size(); at += 184)
        out.push_back(tsPacket(
            pid, at == 0,
            bytes(payload.begin() + static_cast<long>(at),
                  payload.begin() + static_cast<long>(std::min(payload.size(), at + 184)))));
    return out;
}

// Continuity counters numbered again per PID, as after packets were added.
inline void renumber(std::vector<bytes>& packets) {
    std::vector<uint8_t> cc(0x2000);
    for (bytes& p : packets)
        if ((p[3] & 0x10) != 0)
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | (cc[pidOf(p)]++ & 0x0F));
}

// Every packet that starts a section of `pid` replaced by the packets of the
// section that `make` gives for its index among them; the rest of that
// PID's packets dropped.
template <class F>
std::vector<bytes> replaceSections(const std::vector<bytes>& packets, unsigned pid, F&& make) {
    std::vector<bytes> out;
    int k = 0;
    for (const bytes& p : packets) {
        if (pidOf(p) != pid) {
            out.push_back(p);
            continue;
        }
        if (!startsPayload(p)) continue;
        for (const auto& [new_pid, section] : make(k++))
            for (bytes& q : sectionPackets(new_pid, section))
                out.push_back(std::move(q));
    }
    renumber(out);
    return out;
}

} // namespace zv::test

#endif // ZV_TESTS_STREAMREAD_TS_EDIT_H

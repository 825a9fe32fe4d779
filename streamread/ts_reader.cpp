// Transport stream packets: sync, the PAT and PMT sections, and the PES
// packets of the MPEG audio candidates reassembled across packets.
#include "streamread/ts_reader.h"

#include "streamread/audio_pick.h"
#include "streamread/file_window.h"
#include "streamread/pes_ids.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zv::streamread {
namespace {

// Packets: a sync byte every stride; the packet itself is 188 bytes.
constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr size_t kStrides[] = {188, 192, 204};
constexpr size_t kLongestStride = 204;
// Sync counts once this many packets in a row start with the sync byte.
constexpr size_t kSyncRun = 5;
constexpr size_t kSyncSpan = (kSyncRun - 1) * kLongestStride + kPacketSize;

// Packet header fields.
constexpr size_t kPidAt = 1; // 13 bits
constexpr uint8_t kPayloadStart = 0x40;
constexpr size_t kControlAt = 3;
constexpr uint8_t kHasAdaptation = 0x20;
constexpr uint8_t kHasPayload = 0x10;
constexpr size_t kHeaderSize = 4;
constexpr unsigned kPatPid = 0x0000;
constexpr unsigned kNullPid = 0x1FFF;

// Sections: table id, 12-bit section length, then (PAT, PMT) the program
// number or stream id, version with current/next bit, and section numbers;
// a CRC-32 ends each section.
constexpr size_t kSectionLengthAt = 1;
constexpr size_t kSectionHeaderSize = 3;
constexpr size_t kSectionIdAt = 3;
constexpr size_t kCurrentNextAt = 5;
constexpr size_t kSectionBodyAt = 8;
constexpr size_t kCrcSize = 4;
constexpr size_t kMaxSectionSize = 1024;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr size_t kPatEntrySize = 4;
constexpr size_t kPmtInfoLengthAt = 10;
constexpr size_t kPmtStreamsAt = 12;
constexpr size_t kPmtStreamEntrySize = 5;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
// Muxers write Layer I, and any MPEG audio of a Blu-ray style stream, as
// private data; private data whose descriptors name another codec (AC-3,
// E-AC-3, DTS, AAC, teletext, subtitles) is passed over.
constexpr uint8_t kStreamTypePrivateData = 0x06;
constexpr uint8_t kOtherCodecDescriptors[] = {0x6A, 0x7A, 0x7B, 0x7C, 0x56, 0x46, 0x59};
constexpr size_t kDescriptorHeaderSize = 2;
constexpr uint8_t kSectionStuffing = 0xFF;

// PES packets: start code prefix, stream id, 16-bit length; then (most
// streams) two flag bytes and the length of the rest of the header.
constexpr size_t kPesIdAt = 3;
constexpr size_t kPesLengthAt = 4;
constexpr size_t kPesFixedSize = 6;
constexpr size_t kPesHeaderLengthAt = 8;
constexpr size_t kPesOptionalFixedSize = 9;
constexpr size_t kPesHeaderMax = kPesOptionalFixedSize + 255;
constexpr uint8_t kPaddingStream = 0xBE;
// Streams whose PES packets have no optional header: program stream map,
// private stream 2, ECM, EMM, program stream directory, DSM-CC, H.222.1 E.
constexpr uint8_t kBareStreams[] = {0xBC, 0xBF, 0xF0, 0xF1, 0xFF, 0xF2, 0xF8};

// Tables are looked for this far into the file before the PES packets are
// read from its start; without a PMT there, PES stream ids decide.
constexpr uint64_t kTableSearch = 256 * 1024;

uint32_t mpegCrc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{p[i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

struct section_buffer {
    std::vector<uint8_t> bytes;
    bool open = false;
};

enum class pes_stage : uint8_t { idle, header, payload };

// One candidate's PES packet as it arrives.
struct pes_buffer {
    unsigned pid = 0;
    int candidate = -1;
    pes_stage stage = pes_stage::idle;
    std::array<uint8_t, kPesHeaderMax> header{};
    size_t header_have = 0;
    size_t header_want = kPesFixedSize;
    bool bounded = false;
    size_t left = 0;       // payload bytes still to come, when bounded
    bool has_data = false; // payload bytes arrived since the header
};

struct ts_source {
    explicit ts_source(file_window& window) : in(window) {}
    file_window& in;
    size_t stride = 0; // 0 until synced
    // Tables.
    section_buffer pat, pmt;
    int program = -1; // the first program's number and PMT PID
    int pmt_pid = -1;
    bool pmt_seen = false;
    // A PMT that lists one candidate leaves no other stream to wait for: it
    // wins as soon as its header is confirmed, not only at its packet's end.
    bool sole_candidate = false;
    // Packets.
    std::vector<pes_buffer> pes;
    audio_pick pick;
};

bool syncRunAt(const uint8_t* p, size_t n, size_t at, size_t stride) {
    size_t seen = 0;
    for (size_t k = 0; k < kSyncRun; ++k) {
        const size_t q = at + k * stride;
        if (q + kPacketSize > n) break;
        if (p[q] != kSyncByte) return false;
        ++seen;
    }
    return seen > 0;
}

// Finds the next position from which packets run in sync, and their stride.
bool findSync(ts_source& ts) {
    file_window& in = ts.in;
    for (;;) {
        const bool whole = in.need(kSyncSpan);
        const uint8_t* p = in.data();
        const size_t n = in.available();
        if (n < kPacketSize) return false;
        // Short of the end, a position counts only with a full run ahead of it.
        const size_t last = whole ? n - kSyncSpan : n - kPacketSize;
        for (size_t at = 0; at <= last; ++at) {
            const void* hit = std::memchr(p + at, kSyncByte, last + 1 - at);
            if (hit == nullptr) break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            for (size_t stride : kStrides) {
                if (!syncRunAt(p, n, at, stride)) continue;
                in.advance(at);
                ts.stride = stride;
                return true;
            }
        }
        in.advance(last + 1);
    }
}

// The next packet's 188 bytes, or null at the end; the position stays at it.
const uint8_t* nextPacket(ts_source& ts) {
    file_window& in = ts.in;
    if (ts.stride != 0 && in.need(kPacketSize) && in.data()[0] == kSyncByte) return in.data();
    if (!findSync(ts)) return nullptr;
    return in.data();
}

void passPacket(ts_source& ts) {
    ts.in.skip(ts.stride);
}

struct packet_view {
    unsigned pid;
    bool start;
    const uint8_t* payload; // null when the packet carries none
    size_t size;
};

packet_view viewPacket(const uint8_t* p) {
    packet_view v{static_cast<unsigned>(be16(p + kPidAt) & 0x1FFF),
                  (p[kPidAt] & kPayloadStart) != 0, nullptr, 0};
    const uint8_t control = p[kControlAt];
    size_t at = kHeaderSize;
    if ((control & kHasAdaptation) != 0) at += 1 + size_t{p[kHeaderSize]};
    if ((control & kHasPayload) == 0 || at >= kPacketSize) return v;
    v.payload = p + at;
    v.size = kPacketSize - at;
    return v;
}

// --- tables -------------------------------------------------------------------

void readPat(ts_source& ts, const uint8_t* s, size_t size) {
    for (size_t at = kSectionBodyAt; at + kPatEntrySize + kCrcSize <= size; at += kPatEntrySize) {
        const int number = be16(s + at);
        if (number == 0) continue; // the network information table
        ts.program = number;
        ts.pmt_pid = be16(s + at + 2) & 0x1FFF;
        return;
    }
}

bool namesOtherCodec(const uint8_t* descriptors, size_t size) {
    for (size_t at = 0; at + kDescriptorHeaderSize <= size;
         at += kDescriptorHeaderSize + descriptors[at + 1])
        if (std::find(std::begin(kOtherCodecDescriptors), std::end(kOtherCodecDescriptors),
                      descriptors[at]) != std::end(kOtherCodecDescriptors))
            return true;
    return false;
}

bool mayCarryMpegAudio(uint8_t type, const uint8_t* descriptors, size_t size) {
    if (type == kStreamTypeMpeg1Audio || type == kStreamTypeMpeg2Audio) return true;
    return type == kStreamTypePrivateData && !namesOtherCodec(descriptors, size);
}

void readPmt(ts_source& ts, const uint8_t* s, size_t size) {
    if (size < kPmtStreamsAt + kCrcSize) return;
    size_t at = kPmtStreamsAt + (be16(s + kPmtInfoLengthAt) & 0x0FFF);
    const size_t end = size - kCrcSize;
    while (at + kPmtStreamEntrySize <= end) {
        const uint8_t type = s[at];
        const unsigned pid = be16(s + at + 1) & 0x1FFF;
        const size_t info =
            std::min<size_t>(be16(s + at + 3) & 0x0FFF, end - at - kPmtStreamEntrySize);
        if (mayCarryMpegAudio(type, s + at + kPmtStreamEntrySize, info) &&
            addCandidate(ts.pick, pid) < 0)
            break;
        at += kPmtStreamEntrySize + info;
    }
    ts.pmt_seen = true;
    ts.sole_candidate = ts.pick.candidates.size() == 1;
}

void readSection(ts_source& ts, unsigned pid, const uint8_t* s, size_t size) {
    if (size < kSectionBodyAt + kCrcSize || mpegCrc32(s, size) != 0) return;
    if ((s[kCurrentNextAt] & 0x01) == 0) return;
    if (pid == kPatPid && s[0] == kPatTableId && ts.pmt_pid < 0)
        readPat(ts, s, size);
    else if (static_cast<int>(pid) == ts.pmt_pid && s[0] == kPmtTableId && !ts.pmt_seen &&
             be16(s + kSectionIdAt) == ts.program)
        readPmt(ts, s, size);
}

// Completes the sections the buffer holds; what follows a section is
// another one unless it is stuffing.
void drainSections(ts_source& ts, unsigned pid, section_buffer& b) {
    while (b.open && b.bytes.size() >= kSectionHeaderSize) {
        const size_t size = kSectionHeaderSize + (be16(b.bytes.data() + kSectionLengthAt) & 0x0FFF);
        if (size > kMaxSectionSize) {
            b.open = false;
            break;
        }
        if (b.bytes.size() < size) return;
        readSection(ts, pid, b.bytes.data(), size);
        b.bytes.erase(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        if (b.bytes.empty() || b.bytes[0] == kSectionStuffing) b.open = false;
    }
    if (!b.open) b.bytes.clear();
}

void tablePacket(ts_source& ts, section_buffer& b, const packet_view& v) {
    const uint8_t* p = v.payload;
    size_t n = v.size;
    if (v.start) {
        const size_t pointer = p[0];
        if (pointer + 1 > n) return;
        if (b.open) {
            b.bytes.insert(b.bytes.end(), p + 1, p + 1 + pointer);
            drainSections(ts, v.pid, b);
        }
        b.bytes.assign(p + 1 + pointer, p + n);
        b.open = true;
    } else if (b.open) {
        b.bytes.insert(b.bytes.end(), p, p + n);
    }
    drainSections(ts, v.pid, b);
}

// Reads packets from the position for the PAT and the first program's PMT.
void readTables(ts_source& ts) {
    const uint64_t start = ts.in.offset();
    while (!ts.pmt_seen && ts.in.offset() - start < kTableSearch) {
        const uint8_t* p = nextPacket(ts);
        if (p == nullptr) break;
        const packet_view v = viewPacket(p);
        if (v.payload != nullptr) {
            if (v.pid == kPatPid)
                tablePacket(ts, ts.pat, v);
            else if (static_cast<int>(v.pid) == ts.pmt_pid)
                tablePacket(ts, ts.pmt, v);
        }
        passPacket(ts);
    }
}

// --- PES packets ----------------------------------------------------------------

bool isBareStream(uint8_t id) {
    return std::find(std::begin(kBareStreams), std::end(kBareStreams), id) !=
           std::end(kBareStreams);
}

void endPacket(ts_source& ts, pes_buffer& b) {
    if (b.stage == pes_stage::payload && b.has_data) endCandidatePacket(ts.pick, b.candidate);
    b.stage = pes_stage::idle;
}

// The header is complete once it holds its fixed part and the length it
// announces; false when the bytes are no PES header.
bool headerDone(pes_buffer& b) {
    const uint8_t* h = b.header.data();
    if (b.header_have == kPesFixedSize && b.header_want == kPesFixedSize) {
        if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[kPesIdAt] == kPaddingStream) return false;
        if (!isBareStream(h[kPesIdAt])) b.header_want = kPesOptionalFixedSize;
    } else if (b.header_have == kPesOptionalFixedSize && b.header_want == kPesOptionalFixedSize) {
        b.header_want = kPesOptionalFixedSize + h[kPesHeaderLengthAt];
    }
    if (b.header_have < b.header_want) return true;
    // A length of zero, or one the header alone fills, leaves the packet
    // open to the next payload start.
    const size_t length = kPesFixedSize + be16(h + kPesLengthAt);
    b.bounded = be16(h + kPesLengthAt) != 0 && length > b.header_have;
    b.left = b.bounded ? length - b.header_have : 0;
    b.has_data = false;
    b.stage = pes_stage::payload;
    return true;
}

void pesPacket(ts_source& ts, pes_buffer& b, const packet_view& v) {
    if (v.start) {
        endPacket(ts, b);
        b.stage = pes_stage::header;
        b.header_have = 0;
        b.header_want = kPesFixedSize;
    }
    const uint8_t* p = v.payload;
    size_t n = v.size;
    while (b.stage == pes_stage::header && n > 0) {
        const size_t take = std::min(n, b.header_want - b.header_have);
        std::memcpy(b.header.data() + b.header_have, p, take);
        b.header_have += take;
        p += take;
        n -= take;
        if (b.header_have == b.header_want && !headerDone(b)) b.stage = pes_stage::idle;
    }
    if (b.stage != pes_stage::payload || n == 0) return;
    if (b.bounded && n > b.left && b.has_data) {
        // More payload than the packet has left (stuffing in the payload, or
        // a broken length): the packet ends before it, as a demuxer ends it,
        // and the bytes open a packet that runs to the next payload start.
        endPacket(ts, b);
        b.stage = pes_stage::payload;
        b.bounded = false;
        b.has_data = false;
    }
    const size_t take = b.bounded ? std::min(n, b.left) : n;
    feedCandidate(ts.pick, b.candidate, p, take);
    b.has_data = true;
    if (ts.sole_candidate) endCandidatePacket(ts.pick, b.candidate);
    if (!b.bounded) return;
    b.left -= take;
    if (b.left == 0) endPacket(ts, b);
}

// Without a PMT these PES streams may carry MPEG audio: the MPEG audio ids
// and private stream 1, where muxers put Layer I.
bool isAudioStreamId(uint8_t stream_id) {
    return isPesAudioId(stream_id) || stream_id == kPesPrivateStream1;
}

pes_buffer* pesFor(ts_source& ts, const packet_view& v) {
    for (pes_buffer& b : ts.pes)
        if (b.pid == v.pid) return &b;
    int candidate = findCandidate(ts.pick, v.pid);
    if (candidate < 0 && !ts.pmt_seen && v.start && v.pid != kPatPid && v.pid != kNullPid &&
        v.size > kPesIdAt && v.payload[0] == 0 && v.payload[1] == 0 && v.payload[2] == 1 &&
        isAudioStreamId(v.payload[kPesIdAt]))
        candidate = addCandidate(ts.pick, v.pid);
    if (candidate < 0) return nullptr;
    pes_buffer b;
    b.pid = v.pid;
    b.candidate = candidate;
    ts.pes.push_back(b);
    return &ts.pes.back();
}

void readPackets(ts_source& ts) {
    while (!pickSettled(ts.pick)) {
        const uint8_t* p = nextPacket(ts);
        if (p == nullptr) break;
        const packet_view v = viewPacket(p);
        if (v.payload != nullptr) {
            pes_buffer* b = pesFor(ts, v);
            if (b != nullptr) pesPacket(ts, *b, v);
        }
        passPacket(ts);
    }
    if (pickSettled(ts.pick)) return;
    // At the end a demuxer hands out the packets still open, by PID.
    std::sort(ts.pes.begin(), ts.pes.end(),
              [](const pes_buffer& a, const pes_buffer& b) { return a.pid < b.pid; });
    for (pes_buffer& b : ts.pes)
        endPacket(ts, b);
}

} // namespace

bool readTransportStream(const char* path, read_budget* budget, mpa_report* out) {
    counted_file file(path, budget);
    if (!file.isOpen()) return false;
    file_window in(file);
    ts_source ts(in);
    in.hold();
    readTables(ts);
    in.rewind();
    in.release();
    ts.stride = 0;
    readPackets(ts);
    return pickReport(ts.pick, budget, out);
}

} // namespace zv::streamread

// Section reassembly, the CRC check and the PAT and PMT layouts.
#include "streamread/psi_sections.h"

#include "streamread/wire_bytes.h"

#include <algorithm>
#include <iterator>

namespace zv::streamread {
namespace {

// Sections: table id, 12-bit section length, then (long form) the table id
// extension, version with current/next bit, and section numbers; a CRC-32
// ends each section.
constexpr size_t kSectionLengthAt = 1;
constexpr size_t kSectionHeaderSize = 3;
constexpr size_t kSectionIdAt = 3;
constexpr size_t kCurrentNextAt = 5;
constexpr uint8_t kCurrentNext = 0x01;
constexpr size_t kSectionNumberAt = 6;
constexpr size_t kLastSectionNumberAt = 7;
constexpr size_t kSectionBodyAt = 8;
constexpr size_t kCrcSize = 4;
// PAT and PMT sections are at most 1024 bytes.
constexpr size_t kMaxSectionSize = 1024;
constexpr uint8_t kSectionStuffing = 0xFF;

constexpr uint8_t kPatTableId = 0x00;
constexpr size_t kPatEntrySize = 4;
constexpr uint8_t kPmtTableId = 0x02;
constexpr size_t kPmtInfoLengthAt = 10;
constexpr size_t kPmtStreamsAt = 12;
constexpr size_t kPmtStreamEntrySize = 5;
constexpr size_t kDescriptorHeaderSize = 2;

constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
// Muxers write Layer I, and any MPEG audio of a Blu-ray style stream, as
// private data; private data whose descriptors name another codec (AC-3,
// E-AC-3, DTS, AAC, teletext, subtitles) is passed over.
constexpr uint8_t kStreamTypePrivateData = 0x06;
constexpr uint8_t kOtherCodecDescriptors[] = {0x6A, 0x7A, 0x7B, 0x7C, 0x56, 0x46, 0x59};

// A whole section at the front of the buffer, or false.
bool sectionAt(const std::vector<uint8_t>& b, size_t from, size_t* size) {
    if (b.size() - from < kSectionHeaderSize) return false;
    *size = kSectionHeaderSize + (be16(b.data() + from + kSectionLengthAt) & 0x0FFF);
    return true;
}

// Entries of `out` are reused, their bytes' storage with them: tables
// repeat every few packets, and most of them only to be compared.
void takeSection(const uint8_t* s, size_t size, std::vector<psi_section>& out, size_t& count) {
    if (size < kSectionBodyAt + kCrcSize || mpegCrc32(s, size) != 0) return;
    if ((s[kCurrentNextAt] & kCurrentNext) == 0) return;
    if (count == out.size()) out.emplace_back();
    psi_section& e = out[count++];
    e.bytes.assign(s, s + size);
    e.table_id = s[0];
    e.id = be16(s + kSectionIdAt);
    e.section_number = s[kSectionNumberAt];
    e.last_section_number = s[kLastSectionNumberAt];
    e.crc = be32(s + size - kCrcSize);
}

// Completes the sections the buffer holds; what follows a section is
// another one unless it is stuffing.
void drain(section_buffer& b, std::vector<psi_section>& out, size_t& count) {
    size_t from = 0;
    size_t size = 0;
    while (b.open && sectionAt(b.bytes, from, &size)) {
        if (size > kMaxSectionSize) {
            b.open = false;
            break;
        }
        if (b.bytes.size() - from < size) break;
        takeSection(b.bytes.data() + from, size, out, count);
        from += size;
        if (from == b.bytes.size() || b.bytes[from] == kSectionStuffing) b.open = false;
    }
    if (!b.open)
        b.bytes.clear();
    else
        b.bytes.erase(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(from));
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

std::vector<unsigned> pmtAudioPids(const psi_section& s) {
    std::vector<unsigned> pids;
    if (s.bytes.size() < kPmtStreamsAt + kCrcSize) return pids;
    const uint8_t* p = s.bytes.data();
    const size_t end = s.bytes.size() - kCrcSize;
    size_t at = kPmtStreamsAt + (be16(p + kPmtInfoLengthAt) & 0x0FFF);
    while (at + kPmtStreamEntrySize <= end) {
        const uint8_t type = p[at];
        const unsigned pid = be16(p + at + 1) & 0x1FFF;
        const size_t info =
            std::min<size_t>(be16(p + at + 3) & 0x0FFF, end - at - kPmtStreamEntrySize);
        if (mayCarryMpegAudio(type, p + at + kPmtStreamEntrySize, info) &&
            std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
        at += kPmtStreamEntrySize + info;
    }
    return pids;
}

ts_programme* programmeOf(ts_tables& t, unsigned pmt_pid, unsigned number) {
    for (std::vector<ts_programme>& section : t.pat_sections)
        for (ts_programme& p : section)
            if (p.number == number && p.pmt_pid == pmt_pid) return &p;
    return nullptr;
}

bool applyPat(ts_tables& t, const psi_section& s) {
    // A PAT of other length (another transport stream, or a new version
    // with more sections) starts over.
    if (!t.pat_seen || s.last_section_number != t.pat_last_section) {
        t.pat_seen = true;
        t.pat_last_section = s.last_section_number;
        t.pat_crcs.assign(size_t{s.last_section_number} + 1, 0);
        t.pat_sections.assign(size_t{s.last_section_number} + 1, {});
    }
    if (s.section_number > t.pat_last_section) return false;
    if (t.pat_crcs[s.section_number] == s.crc) return false;
    std::vector<ts_programme> programmes;
    const uint8_t* b = s.bytes.data();
    for (size_t at = kSectionBodyAt; at + kPatEntrySize + kCrcSize <= s.bytes.size();
         at += kPatEntrySize) {
        const unsigned number = be16(b + at);
        if (number == 0) continue; // the network information table
        ts_programme p{number, be16(b + at + 2) & 0x1FFFu, false, 0, {}};
        // A programme that stays keeps the PMT already read.
        if (const ts_programme* known = programmeOf(t, p.pmt_pid, number)) p = *known;
        programmes.push_back(std::move(p));
    }
    t.pat_crcs[s.section_number] = s.crc;
    t.pat_sections[s.section_number] = std::move(programmes);
    return true;
}

bool applyPmt(ts_tables& t, unsigned pid, const psi_section& s) {
    ts_programme* p = programmeOf(t, pid, s.id);
    if (p == nullptr || (p->pmt_seen && p->pmt_crc == s.crc)) return false;
    p->pmt_seen = true;
    p->pmt_crc = s.crc;
    p->audio_pids = pmtAudioPids(s);
    return true;
}

} // namespace

size_t collectSections(section_buffer& b, const packet_view& v, std::vector<psi_section>& out) {
    size_t count = 0;
    const uint8_t* p = v.payload;
    const size_t n = v.size;
    const bool alone = v.start && !b.open;
    if (alone && b.repeated.size() == n && std::equal(p, p + n, b.repeated.begin())) return 0;
    if (v.start) {
        // The pointer field counts the bytes that end the section before.
        const size_t pointer = p[0];
        if (pointer + 1 > n) return 0;
        if (b.open) {
            b.bytes.insert(b.bytes.end(), p + 1, p + 1 + pointer);
            drain(b, out, count);
        }
        b.bytes.assign(p + 1 + pointer, p + n);
        b.open = true;
    } else if (b.open) {
        b.bytes.insert(b.bytes.end(), p, p + n);
    }
    drain(b, out, count);
    if (alone && !b.open)
        b.repeated.assign(p, p + n);
    else
        b.repeated.clear();
    return count;
}

bool applySection(ts_tables& tables, unsigned pid, const psi_section& s) {
    if (pid == kPatPid) return s.table_id == kPatTableId && applyPat(tables, s);
    return s.table_id == kPmtTableId && applyPmt(tables, pid, s);
}

bool tablesComplete(const ts_tables& tables) {
    if (!tables.pat_seen) return false;
    for (uint32_t crc : tables.pat_crcs)
        if (crc == 0) return false;
    bool complete = true;
    bool audio = false;
    forEachProgramme(tables, [&](const ts_programme& p) {
        if (audio || !complete) return;
        if (!p.pmt_seen) complete = false;
        audio = !p.audio_pids.empty();
    });
    return complete;
}

void markTablePids(const ts_tables& tables, std::bitset<kPidCount>& pids) {
    pids.reset();
    pids.set(kPatPid);
    forEachProgramme(tables, [&](const ts_programme& p) { pids.set(p.pmt_pid); });
}

} // namespace zv::streamread

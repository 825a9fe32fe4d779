// Reads an elementary MPEG audio stream in chunks through the sync scan.
#include "streamread/es_reader.h"

#include "streamread/stream_read.h"

#include <algorithm>
#include <array>

namespace zv::streamread {
namespace {

// Once a stream is found, the walk over its first second asks for what it
// still needs, though never less than this.
constexpr size_t kMinChunk = 1024;
constexpr size_t kId3Header = 10;
// Files carry one tag, rarely two; a chain of thousands of empty tags would
// cost a read each, so the skip stops after this many and the sync scan
// walks over the rest.
constexpr int kMaxId3Tags = 16;

// Offset of the first byte after the ID3v2 tags at the start of the file,
// looked up in the first chunk where it can be; false when a tag claims
// more bytes than the file has.
bool skipId3v2(counted_file& file, const uint8_t* chunk, uint64_t got, uint64_t* start) {
    uint64_t at = 0;
    for (int tags = 0; tags < kMaxId3Tags; ++tags) {
        std::array<uint8_t, kId3Header> head{};
        const uint8_t* h = head.data();
        if (at + kId3Header <= got)
            h = chunk + at;
        else if (!file.readAt(at, head.data(), head.size()))
            break;
        const uint64_t length = id3TagLength(h);
        if (length == 0) break;
        at += length;
        if (at > file.size()) return false;
    }
    *start = at;
    return true;
}

} // namespace

uint64_t id3TagLength(const uint8_t* h) {
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) return 0;
    const uint64_t body =
        (uint64_t{h[6]} << 21) | (uint64_t{h[7]} << 14) | (uint64_t{h[8]} << 7) | uint64_t{h[9]};
    const uint64_t footer = (h[5] & 0x10) != 0 ? kId3Header : 0;
    return kId3Header + body + footer;
}

bool readElementaryStream(counted_file& file, std::span<const uint8_t> first, read_budget* budget,
                          mpa_report* out) {
    if (first.empty()) return false;
    uint64_t start = 0;
    if (!skipId3v2(file, first.data(), first.size(), &start)) return false;

    std::array<uint8_t, kEsChunk> chunk{};
    mpa_scanner scanner;
    if (start < first.size()) {
        mpaScanFeed(scanner, first.data() + start, first.size() - start);
        file.seek(first.size());
    } else {
        file.seek(start);
    }
    while (!mpaScanSettled(scanner)) {
        size_t size = chunk.size();
        if (const size_t wanted = mpaScanBytesWanted(scanner); wanted > 0)
            size = std::clamp(wanted, kMinChunk, chunk.size());
        const long got = file.read(chunk.data(), size);
        if (got <= 0) break;
        mpaScanFeed(scanner, chunk.data(), static_cast<size_t>(got));
    }
    mpaScanFinish(scanner);
    if (scanner.state == scan_state::refused) noteFailure(budget, STREAM_READ_MPEG25);
    return mpaScanReport(scanner, out);
}

} // namespace zv::streamread

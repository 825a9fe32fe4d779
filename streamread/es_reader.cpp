// Reads an elementary MPEG audio stream in chunks through the sync scan.
#include "streamread/es_reader.h"

#include <array>

namespace zv::streamread {
namespace {

constexpr size_t kChunk = 16 * 1024;

// Offset of the first byte after any ID3v2 tags at the start, or false when
// a tag claims more bytes than the file has.
bool skipId3v2(counted_file& file, uint64_t* start) {
    uint64_t at = 0;
    for (;;) {
        std::array<uint8_t, 10> tag{};
        if (!file.readAt(at, tag.data(), tag.size())) break;
        if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3' || tag[3] == 0xFF || tag[4] == 0xFF)
            break;
        if (((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0) break;
        const uint64_t body = (uint64_t{tag[6]} << 21) | (uint64_t{tag[7]} << 14) |
                              (uint64_t{tag[8]} << 7) | uint64_t{tag[9]};
        const uint64_t footer = (tag[5] & 0x10) != 0 ? 10 : 0;
        const uint64_t end = at + 10 + body + footer;
        if (end > file.size()) return false;
        at = end;
    }
    *start = at;
    return true;
}

} // namespace

bool readElementaryStream(const char* path, read_budget* budget, mpa_report* out) {
    counted_file file(path, budget);
    uint64_t start = 0;
    if (!file.isOpen() || !skipId3v2(file, &start) || !file.seek(start)) return false;

    mpa_scanner scanner;
    std::array<uint8_t, kChunk> chunk{};
    while (!mpaScanSettled(scanner)) {
        const long got = file.read(chunk.data(), chunk.size());
        if (got <= 0) break;
        mpaScanFeed(scanner, chunk.data(), static_cast<size_t>(got));
    }
    mpaScanFinish(scanner);
    return mpaScanReport(scanner, out);
}

} // namespace zv::streamread

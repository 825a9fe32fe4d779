// Content sniffing and the dispatch to the readers.
#include "streamread/media_framing.h"

#include "streamread/es_reader.h"
#include "streamread/file_window.h"
#include "streamread/ifo_reader.h"
#include "streamread/mp4_reader.h"
#include "streamread/mpa_header.h"
#include "streamread/mxf_reader.h"
#include "streamread/pes_ids.h"
#include "streamread/ps_reader.h"
#include "streamread/stream_read.h"
#include "streamread/ts_packets.h"
#include "streamread/ts_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <span>

namespace zv::streamread {
namespace {

// What the tests below look at: a run of five packets of 204 bytes from
// within the first packet, an MPEG audio frame of up to 1441 bytes (Layer
// III at 320 kbit/s and 32 kHz) and the header behind it. The packet
// readers' own first read (4 KiB) brings this much, so looking costs no
// read of its own.
constexpr size_t kSniffBytes = 2048;

// An MXF file may put a run-in of up to 64 KiB before its header
// partition; the key is looked for in the bytes the first read brought.
constexpr uint8_t kMxfPartitionKey[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                        0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
// Top-level MP4 boxes that open a file.
constexpr const char* kMp4Boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
constexpr size_t kBoxTypeAt = 4;
constexpr size_t kBoxHeaderSize = 8;

bool looksLikeProgramStream(const uint8_t* p, size_t n) {
    // Zero bytes may lead in; the start code's own two count among them.
    size_t at = 0;
    while (at < n && p[at] == 0)
        ++at;
    return at >= 2 && at + 1 < n && p[at] == 1 &&
           (p[at + 1] == kPackStartId || p[at + 1] == kSystemHeaderId);
}

// The box's size is not looked at: 0 (to the end of the file) and 1 (a
// 64-bit size follows) are as valid as the sizes themselves.
bool looksLikeMp4(const uint8_t* p, size_t n) {
    if (n < kBoxHeaderSize) return false;
    for (const char* box : kMp4Boxes)
        if (std::memcmp(p + kBoxTypeAt, box, 4) == 0) return true;
    return false;
}

bool looksLikeMxf(const uint8_t* p, size_t n) {
    return n >= sizeof kMxfPartitionKey &&
           std::search(p, p + n, std::begin(kMxfPartitionKey), std::end(kMxfPartitionKey)) != p + n;
}

bool looksLikeElementaryStream(const uint8_t* p, size_t n) {
    if (n >= 10 && id3TagLength(p) != 0) return true;
    mpa_header first, next;
    if (n < 4 || !mpaDecodeHeader(p, &first) || first.bitrate_index == 0) return false;
    const size_t length = mpaFrameLength(first);
    return length + 4 <= n && mpaDecodeHeader(p + length, &next) && mpaSameStream(first, next);
}

bool looks(file_reader kind, const uint8_t* p, size_t n) {
    switch (kind) {
    case file_reader::transport_stream:
        return looksLikeTransportStream(p, n);
    case file_reader::program_stream:
        return looksLikeProgramStream(p, n);
    case file_reader::mp4:
        return looksLikeMp4(p, n);
    case file_reader::mxf:
        return looksLikeMxf(p, n);
    case file_reader::elementary_stream:
        return looksLikeElementaryStream(p, n);
    case file_reader::config_file:
    case file_reader::dvd_ifo:
        break;
    }
    return false;
}

// Reads the window's file as `kind`.
bool readAs(file_reader kind, const char* path, counted_file& file, file_window& in,
            read_budget* budget, mpa_report* out) {
    switch (kind) {
    case file_reader::elementary_stream:
        return readElementaryStream(file, {in.data(), in.available()}, budget, out);
    case file_reader::program_stream:
        return readProgramStream(in, budget, out);
    case file_reader::transport_stream:
        return readTransportStream(in, budget, out);
    case file_reader::mp4:
        return readMp4(path, budget, out);
    case file_reader::mxf:
        return readMxf(path, budget, out);
    case file_reader::config_file:
    case file_reader::dvd_ifo:
        break;
    }
    return false;
}

// Reads the file as what its first bytes are; `tried` is a container
// reader that has already read it and found nothing.
bool readByContent(const char* path, file_reader preferred, std::optional<file_reader> tried,
                   read_budget* budget, mpa_report* out) {
    counted_file file(path, budget);
    if (!file.isOpen()) return false;
    if (preferred == file_reader::elementary_stream) {
        // The elementary stream reader's own first chunk is looked at; a
        // file that turns out to be another kind is read again from its
        // start, which costs that chunk once more.
        std::array<uint8_t, kEsChunk> head;
        const long got = file.read(head.data(), head.size());
        if (got <= 0) return false;
        const std::span<const uint8_t> first(head.data(), static_cast<size_t>(got));
        const file_reader kind =
            framingOf(first.data(), first.size(), preferred).value_or(preferred);
        if (kind == file_reader::elementary_stream)
            return readElementaryStream(file, first, budget, out);
        file.seek(0);
    }
    file_window in(file);
    in.need(kSniffBytes);
    const file_reader kind = framingOf(in.data(), in.available(), preferred).value_or(preferred);
    if (tried && kind == *tried) return false;
    return readAs(kind, path, file, in, budget, out);
}

} // namespace

std::optional<file_reader> framingOf(const uint8_t* head, size_t size, file_reader preferred) {
    if (looks(preferred, head, size)) return preferred;
    for (file_reader kind : {file_reader::transport_stream, file_reader::program_stream,
                             file_reader::mp4, file_reader::mxf, file_reader::elementary_stream})
        if (kind != preferred && looks(kind, head, size)) return kind;
    return std::nullopt;
}

bool readMediaFile(const char* path, read_budget* budget, mpa_report* out) {
    const file_format* format = fileFormatOf(path);
    if (format == nullptr || format->reader == file_reader::config_file) {
        noteFailure(budget, STREAM_READ_UNKNOWN_EXTENSION);
        return false;
    }
    switch (format->reader) {
    case file_reader::dvd_ifo:
        return readDvdIfo(path, budget, out);
    // A container reader finds its format's own marks itself, and reads an
    // index wherever it lies: it goes first, for nothing more, and only a
    // file it finds nothing in is looked at.
    case file_reader::mp4:
        return readMp4(path, budget, out) ||
               readByContent(path, format->reader, format->reader, budget, out);
    case file_reader::mxf:
        return readMxf(path, budget, out) ||
               readByContent(path, format->reader, format->reader, budget, out);
    default:
        return readByContent(path, format->reader, std::nullopt, budget, out);
    }
}

} // namespace zv::streamread

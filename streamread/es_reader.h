// Elementary MPEG audio files (the elementary_stream extensions of
// contract/media_formats.h, or any media file whose content is one): ID3v2
// tags skipped, then our own sync scan over the file's bytes.
#ifndef ZV_STREAMREAD_ES_READER_H
#define ZV_STREAMREAD_ES_READER_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zv::streamread {

// The stream is read in chunks of this size, the first one included.
inline constexpr size_t kEsChunk = 16 * 1024;

// True when the file holds a confirmed MPEG-1/2 audio stream. `first` holds
// the file's first bytes, already read; the file's position is after them.
bool readElementaryStream(counted_file& file, std::span<const uint8_t> first, read_budget* budget,
                          mpa_report* out);

// Total bytes of the ID3v2 tag whose 10-byte header `h` holds (a footer
// counted), or 0 when it is none.
uint64_t id3TagLength(const uint8_t* h);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_ES_READER_H

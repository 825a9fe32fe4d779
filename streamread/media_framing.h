// Which reader a media file gets: the module's extension table is the gate
// (a path whose extension is not a media one is refused unread); then the
// file's first bytes say what it is: a transport stream (sync bytes every
// 188, 192 or 204 bytes), a program stream (pack or system header start
// code), an MP4 (a top-level box), an MXF file (its header partition key)
// or an MPEG audio elementary stream (an ID3v2 tag, or two frames in a
// row). The extension only says which of them is tried first, and reads
// the file when its bytes match none (damaged or cut at its start). A DVD
// IFO is read as one by its extension.
#ifndef ZV_STREAMREAD_MEDIA_FRAMING_H
#define ZV_STREAMREAD_MEDIA_FRAMING_H

#include "contract/media_formats.h"
#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zv::streamread {

// What the first bytes of a file are, `preferred` tried first; nothing for
// bytes that match no framing.
std::optional<file_reader> framingOf(const uint8_t* head, size_t size, file_reader preferred);

// Reads the file by its content as above. False when it holds no MPEG-1/2
// audio stream or cannot be read; the budget says why.
bool readMediaFile(const char* path, read_budget* budget, mpa_report* out);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_MEDIA_FRAMING_H

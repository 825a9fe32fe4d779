// MPEG transport streams (".ts", ".m2t"), read directly: 188-byte packets,
// plain or behind a 4-byte time code (192) or before 16 parity bytes (204);
// the PAT and the first program's PMT name the MPEG audio streams, whose PES
// payload goes through the sync scan.
#ifndef ZV_STREAMREAD_TS_READER_H
#define ZV_STREAMREAD_TS_READER_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

namespace zv::streamread {

// True when one of the file's MPEG audio streams holds a confirmed MPEG-1/2
// audio stream: of the PMT's streams of type 0x03 or 0x04 or, when the
// start of the file has no PMT, of the PES streams with an MPEG audio stream
// id, the first whose header is confirmed by the end of one of its packets.
bool readTransportStream(const char* path, read_budget* budget, mpa_report* out);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_TS_READER_H

// MPEG-1 and MPEG-2 program streams (".mpg", ".vob"), read directly: pack
// headers, system headers and every packet but MPEG audio are passed over,
// and the payload of the MPEG audio streams goes through the sync scan.
#ifndef ZV_STREAMREAD_PS_READER_H
#define ZV_STREAMREAD_PS_READER_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

namespace zv::streamread {

// True when one of the file's MPEG audio streams (PES stream ids 0xC0 to
// 0xDF) holds a confirmed MPEG-1/2 audio stream: the first whose header is
// confirmed by the end of one of its packets.
bool readProgramStream(const char* path, read_budget* budget, mpa_report* out);

// The same for the one stream with this PES stream id (a DVD title set's
// IFO names it).
bool readProgramStreamId(const char* path, int stream_id, read_budget* budget, mpa_report* out);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_PS_READER_H

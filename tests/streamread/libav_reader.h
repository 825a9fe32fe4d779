// Container files (program and transport streams, MP4, MXF) through
// libavformat's demuxers: packets are read, never the streams analysed, and
// the payload of each MPEG audio candidate goes through the sync scan. The
// parser once read these formats this way; the tests keep it as the
// reference that the parser's own readers are compared with.
#ifndef ZV_TESTS_STREAMREAD_LIBAV_READER_H
#define ZV_TESTS_STREAMREAD_LIBAV_READER_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

namespace zv::streamread {

enum class container_kind : uint8_t { program_stream, transport_stream, mp4, mxf };

// Any PES stream when `stream_id` is negative, else only the program-stream
// stream with that id (0x1C0 + n for MPEG audio stream n).
bool readContainer(const char* path, container_kind kind, int stream_id, read_budget* budget,
                   mpa_report* out);

// Quiets libavformat's log once per process (the level is process-wide).
void quietLibavLog();

} // namespace zv::streamread

#endif // ZV_TESTS_STREAMREAD_LIBAV_READER_H

// Elementary MPEG audio files (".mp2", ".mpa"): ID3v2 tags skipped, then our
// own sync scan over the file's bytes.
#ifndef ZV_STREAMREAD_ES_READER_H
#define ZV_STREAMREAD_ES_READER_H

#include "streamread/counted_file.h"
#include "streamread/mpa_scan.h"

namespace zv::streamread {

// True when the file holds a confirmed MPEG-1/2 audio stream.
bool readElementaryStream(const char* path, read_budget* budget, mpa_report* out);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_ES_READER_H

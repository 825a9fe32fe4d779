// The companion library that holds libavformat: the container formats that
// the parser does not read itself go through its demuxers. It lies beside
// the parser's own image, inside the framework's version folder, and is
// opened only when a file of such a format is read, so that every other
// import maps none of libav and the libraries behind it.
#ifndef ZV_STREAMREAD_AV_COMPANION_H
#define ZV_STREAMREAD_AV_COMPANION_H

#include "streamread/container_reader.h"

#include <cstdint>

namespace zv::streamread {

inline constexpr char kCompanionFileName[] = "zv_streamread_av.so";

// The companion's one export. The name carries the version of this
// interface: a companion from a build with other record layouts is not found.
inline constexpr char kCompanionEntryName[] = "zvStreamReadAvContainerV1";

// readContainer, as the companion exports it.
using companion_read_fn = bool (*)(const char* path, container_kind kind, int32_t stream_id,
                                   read_budget* budget, mpa_report* out);

// The companion's reader, opened on first use and never unloaded; null when
// the companion or the libraries it needs cannot be loaded. A failed open is
// tried again by a later call.
companion_read_fn companionReader();

} // namespace zv::streamread

#endif // ZV_STREAMREAD_AV_COMPANION_H

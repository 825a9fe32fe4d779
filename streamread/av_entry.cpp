// The companion library's one export: the libavformat container reader.
#include "streamread/av_companion.h"

#include <string_view>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool
zvStreamReadAvContainerV1(const char* path, zv::streamread::container_kind kind, int32_t stream_id,
                          zv::streamread::read_budget* budget, zv::streamread::mpa_report* out) {
    return zv::streamread::readContainer(path, kind, stream_id, budget, out);
}

// The parser looks the export up by this name and calls it through this type.
static_assert(std::string_view(zv::streamread::kCompanionEntryName) == "zvStreamReadAvContainerV1");
static_assert(
    std::is_same_v<decltype(&zvStreamReadAvContainerV1), zv::streamread::companion_read_fn>);

// The information query: the module's name, version, platform identifier and
// two fixed integers, written into a caller's buffer.
#pragma once

#include <cstdint>

extern "C" int32_t mpaConfigGetInfo(uint32_t item, void* out);

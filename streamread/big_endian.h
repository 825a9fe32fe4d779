// Big-endian fields, as every container format the parser reads stores its
// integers.
#ifndef ZV_STREAMREAD_BIG_ENDIAN_H
#define ZV_STREAMREAD_BIG_ENDIAN_H

#include <cstdint>

namespace zv::streamread {

inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint64_t be64(const uint8_t* p) {
    return (uint64_t{be32(p)} << 32) | be32(p + 4);
}

} // namespace zv::streamread

#endif // ZV_STREAMREAD_BIG_ENDIAN_H

/* What the stream parser framework zv_streamread keeps in the parser's own
 * bytes of a stream_info record, for hosts and tests that want to look.
 *
 * After streamReadGetInfo, the 64-bit unsigned integer at
 * STREAM_READ_BYTES_READ_OFFSET (machine byte order, 8-byte aligned) holds
 * how many bytes of media files the call read, on success and failure alike.
 */
#ifndef ZV_STREAM_READ_H
#define ZV_STREAM_READ_H

#include "streaminfo/stream_info.h"

#include <string.h>

#define STREAM_READ_BYTES_READ_OFFSET 3328

/* Each import reads at most this many bytes of its files. */
#define STREAM_READ_BUDGET (64ull * 1024 * 1024)

static inline uint64_t streamReadBytesRead(const stream_info* info) {
    uint64_t n;
    memcpy(&n, (const uint8_t*)info + STREAM_READ_BYTES_READ_OFFSET, sizeof n);
    return n;
}

#endif /* ZV_STREAM_READ_H */

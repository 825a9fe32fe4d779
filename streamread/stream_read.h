/* What the stream parser framework zv_streamread keeps in the parser's own
 * bytes of a stream_info record, for hosts and tests that want to look: the
 * outcome that the module reads too (contract/stream_outcome.h), and how
 * many bytes the call read.
 *
 * After streamReadGetInfo, the 64-bit unsigned integer at
 * STREAM_READ_BYTES_READ_OFFSET (machine byte order, 8-byte aligned) holds
 * how many bytes of media files the call read, on success and failure alike.
 */
#ifndef ZV_STREAM_READ_H
#define ZV_STREAM_READ_H

#include "contract/stream_info.h"
#include "contract/stream_outcome.h"

#include <string.h>

#define STREAM_READ_BYTES_READ_OFFSET 3328

ZV_CONTRACT_STATIC_ASSERT(STREAM_READ_BYTES_READ_OFFSET >= offsetof(stream_info, audio_valid) + 4 &&
                              STREAM_READ_BYTES_READ_OFFSET + 8 <= STREAM_READ_OUTCOME_OFFSET,
                          "bytes read between the module's fields and the outcome");

/* Each import reads at most this many bytes of its files. */
#define STREAM_READ_BUDGET (64ull * 1024 * 1024)

static inline uint64_t streamReadBytesRead(const stream_info* info) {
    uint64_t n;
    memcpy(&n, (const uint8_t*)info + STREAM_READ_BYTES_READ_OFFSET, sizeof n);
    return n;
}

#endif /* ZV_STREAM_READ_H */

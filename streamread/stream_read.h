/* What the stream parser framework zv_streamread keeps in the parser's own
 * bytes of a stream_info record, for hosts and tests that want to look.
 *
 * After streamReadGetInfo, the 64-bit unsigned integer at
 * STREAM_READ_BYTES_READ_OFFSET (machine byte order, 8-byte aligned) holds
 * how many bytes of media files the call read, on success and failure alike.
 *
 * At STREAM_READ_OUTCOME_OFFSET follow three 32-bit integers: the tag
 * STREAM_READ_OUTCOME_TAG, a STREAM_READ_* outcome code, and the errno of the
 * system call that failed (0 when none did). The tag tells a reader of the
 * record that these bytes hold an outcome: a parser that does not write them
 * leaves the module's zeros there.
 */
#ifndef ZV_STREAM_READ_H
#define ZV_STREAM_READ_H

#include "streaminfo/stream_info.h"

#include <string.h>

#define STREAM_READ_BYTES_READ_OFFSET 3328
#define STREAM_READ_OUTCOME_OFFSET 3336
#define STREAM_READ_OUTCOME_TAG 0x5a56524fu /* "ZVRO" */

/* Outcome codes. */
#define STREAM_READ_OK 0                 /* an MPEG-1/2 audio stream was reported */
#define STREAM_READ_NO_AUDIO 1           /* read, and no MPEG-1/2 audio stream found */
#define STREAM_READ_OPEN_FAILED 2        /* the named file could not be opened (errno) */
#define STREAM_READ_NOT_REGULAR 3        /* the named file is not a regular file */
#define STREAM_READ_READ_FAILED 4        /* a read failed (errno) */
#define STREAM_READ_MPEG25 5             /* the only audio stream found is MPEG-2.5 */
#define STREAM_READ_FORMAT_UNSUPPORTED 6 /* this parser install cannot read the format */
#define STREAM_READ_UNKNOWN_EXTENSION 7  /* not an extension the parser reads */
#define STREAM_READ_NO_MEMORY 8

/* Each import reads at most this many bytes of its files. */
#define STREAM_READ_BUDGET (64ull * 1024 * 1024)

static inline uint64_t streamReadBytesRead(const stream_info* info) {
    uint64_t n;
    memcpy(&n, (const uint8_t*)info + STREAM_READ_BYTES_READ_OFFSET, sizeof n);
    return n;
}

/* The outcome code and errno that the parser left; 0 when the record carries
 * no outcome (another parser, or none ran). */
static inline int streamReadOutcome(const stream_info* info, int32_t* code, int32_t* error_number) {
    uint32_t words[3];
    memcpy(words, (const uint8_t*)info + STREAM_READ_OUTCOME_OFFSET, sizeof words);
    if (words[0] != STREAM_READ_OUTCOME_TAG) return 0;
    *code = (int32_t)words[1];
    *error_number = (int32_t)words[2];
    return 1;
}

#endif /* ZV_STREAM_READ_H */

/* Why a stream parser's report came back empty: what the parser leaves in
 * its own bytes of the stream_info record for the module to tell the host.
 *
 * At STREAM_READ_OUTCOME_OFFSET follow three 32-bit integers in machine byte
 * order: the tag STREAM_READ_OUTCOME_TAG, a STREAM_READ_* outcome code, and
 * the errno of the system call that failed (0 when none did). The tag tells
 * a reader of the record that these bytes hold an outcome: a parser that
 * does not write them leaves the module's zeros there.
 */
#ifndef ZV_STREAM_OUTCOME_H
#define ZV_STREAM_OUTCOME_H

#include <stdint.h>
#include <string.h>

#include "contract/contract.h"
#include "contract/stream_info.h"

#define STREAM_READ_OUTCOME_OFFSET 3336
#define STREAM_READ_OUTCOME_SIZE 12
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

/* The outcome lies in the parser's bytes, behind every field the module
 * reads. */
ZV_CONTRACT_STATIC_ASSERT(STREAM_READ_OUTCOME_OFFSET >= offsetof(stream_info, audio_valid) + 4,
                          "outcome behind the module's fields");
ZV_CONTRACT_STATIC_ASSERT(STREAM_READ_OUTCOME_OFFSET + STREAM_READ_OUTCOME_SIZE <= STREAM_INFO_SIZE,
                          "outcome inside the record");

/* The outcome code and errno that the parser left; 0 when the record carries
 * no outcome (another parser, or none ran). */
ZV_CONTRACT_INLINE int streamReadOutcome(const stream_info* info, int32_t* code,
                                         int32_t* error_number) {
    uint32_t words[STREAM_READ_OUTCOME_SIZE / 4];
    memcpy(words, (const uint8_t*)info + STREAM_READ_OUTCOME_OFFSET, sizeof words);
    if (words[0] != STREAM_READ_OUTCOME_TAG) return 0;
    *code = (int32_t)words[1];
    *error_number = (int32_t)words[2];
    return 1;
}

#endif /* ZV_STREAM_OUTCOME_H */

/* What the privileged test host (privileged_host.c) tells through its exit
 * code, shared by the host and the tests that run it. */
#ifndef ZV_PRIVILEGED_HOST_H
#define ZV_PRIVILEGED_HOST_H

/* Below these the exit code is the audio_bitrate that the parser reported,
 * which the test parsers set to their id (tests/plugins/test_plugin.h). */
#define ZV_HOST_IMPORT_FAILED 100
#define ZV_HOST_NOT_LOADED 101
#define ZV_HOST_USAGE 102

#endif /* ZV_PRIVILEGED_HOST_H */

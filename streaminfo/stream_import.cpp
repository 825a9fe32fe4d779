// Filling the host's settings from a stream-parser framework's report.
#include "streaminfo/stream_import.h"

int32_t streamInfoImport(mpa_settings* settings, const char* path) {
    (void)settings;
    (void)path;
    return 1;
}

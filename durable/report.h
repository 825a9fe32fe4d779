// Why a step of durable output stopped: a kind and the errno of the call that
// failed. The kinds are numbered as the configuration-file library numbers
// its outcomes (inifile/ini.h), which takes these and adds its own.
#pragma once

#include <cstdint>

inline constexpr int32_t DURABLE_OK = 0;
inline constexpr int32_t DURABLE_FAIL_NOT_REGULAR = 2; // a folder, device, pipe or socket
inline constexpr int32_t DURABLE_FAIL_WRITE = 5;       // not replaced: refused, or a call failed
inline constexpr int32_t DURABLE_FAIL_BUSY = 6; // another save of the file held its lock too long
// A symbolic link on the path lies in a sticky folder that others may write
// and belongs neither to the caller nor to the folder's owner: not followed.
inline constexpr int32_t DURABLE_FAIL_LINK = 7;

// The outcome: a kind above (or a caller's own), and the errno of the call
// that failed (0 when no call failed, as for a device found at the path;
// EISDIR with DURABLE_FAIL_NOT_REGULAR for a folder).
struct durable_result {
    int32_t kind;
    int32_t error;
};

namespace zv::durable {

// The first failure met.
struct file_report {
    durable_result result{DURABLE_OK, 0};

    // Keeps the first failure; false, so that a step can return it.
    bool fail(int32_t kind, int error) {
        if (result.kind == DURABLE_OK) result = {kind, error};
        return false;
    }
};

} // namespace zv::durable

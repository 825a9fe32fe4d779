// The outcome of the calling thread's last load or save, which the status
// operation reports to the host: a code of the host header, the system's
// error number where one applies, and the reason in words.
#pragma once

#include <cstdint>

#include "api/mpa_config.h"

struct mpa_status_record {
    int32_t code;         // MPA_CONFIG_STATUS_*
    int32_t error_number; // errno of the failed system call, or 0
    const char* reason;   // static text, or null for the code's usual text
};

inline constexpr mpa_status_record kStatusSuccess{MPA_CONFIG_STATUS_OK, 0, nullptr};
inline constexpr mpa_status_record kStatusNoMemory{MPA_CONFIG_STATUS_NO_MEMORY, 0, nullptr};

// The reason for a folder at the path, whatever the operation and extension.
inline constexpr const char* kFolderReason = "is a folder, not a file";

// Keeps the record as the calling thread's last outcome and returns what the
// operation returns: 0 for success, 1 for any other code.
int32_t mpaStatusKeep(const mpa_status_record& status);

// The status operation of the host header.
extern "C" int32_t mpaConfigStatus(char* text, int32_t size);

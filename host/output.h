// What mpa-config prints: the one-line errors on standard error, the exit
// statuses they go with, and the settings as a table or as JSON.
#pragma once

#include <string>
#include <string_view>

#include "host/settings_keys.h"

namespace zv::host {

inline constexpr char kProgramName[] = "mpa-config";

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // a file failed, or check found a fault
inline constexpr int kExitUsage = 2;   // bad arguments

// "mpa-config: message" on standard error; returns kExitFailure.
int fail(const std::string& message);

// The module's answers to the information query, as info prints them.
struct module_info {
    std::string name;
    std::string version;
    std::string platform;
    int32_t word0 = -1;
    int32_t word1 = -1;
    std::string module; // the path it was loaded from
};
void printInfo(const module_info& info);

// One line per key: its value, - where the file lacks it.
void printTable(const file_settings& settings);

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes, a path's own encoding included, pass as they are.
std::string jsonString(std::string_view text);

// One element of show's JSON array: the file and its settings, or the file
// and the error when `settings` is null. `last` leaves out the comma.
void printJsonObject(const std::string& path, const file_settings* settings,
                     const std::string& error, bool last);

} // namespace zv::host

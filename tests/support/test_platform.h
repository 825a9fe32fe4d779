// A platform table for tests: wraps the Linux one, stands temporary folders in
// for the module's own bundle, the main bundle and the two domain folders, and
// counts calls and live objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test {

struct test_locations {
    std::string own_bundle;   // the module's bundle folder; empty: not found by identifier
    std::string main_bundle;  // the main bundle folder; empty: there is none
    std::string user_folder;  // the user's Frameworks folder; empty: missing
    std::string local_folder; // the local Frameworks folder; empty: missing
};

// Puts the test table in place for its lifetime, with fresh counters.
// One at a time; the counters are safe to update from several threads.
class scoped_test_platform {
public:
    explicit scoped_test_platform(const test_locations& locations);
    scoped_test_platform(const scoped_test_platform&) = delete;
    scoped_test_platform& operator=(const scoped_test_platform&) = delete;
    ~scoped_test_platform();

    // Objects from Create and Copy calls not yet released.
    int64_t liveObjects() const;
    // Every call of any entry.
    int64_t calls() const;
    // The path of every bundleCreate call, in order.
    std::vector<std::string> bundleCreates() const;
    // The identifiers that bundles were asked for by.
    std::vector<std::string> identifiers() const;
    // Whether a folder is there, in order: the path of each
    // urlResourceIsReachable call, "user domain" or "local domain" for each
    // findFolder call.
    std::vector<std::string> folderAsks() const;
    void clearRecords();
};

} // namespace zv::test

// The configuration-file library's view of the table of system calls
// (durable/io.h), which it shares with durable output: every call by which the
// library opens, reads, writes, syncs, renames, locks, examines a file or
// copies its attributes, and every allocation of a document node, goes
// through that one table, which a test replaces with iniIoSet; and the
// content hash that the reader and the writer share.
#pragma once

#include "durable/io.h"

#include <cstddef>
#include <cstdint>

using ini_io = durable_io;

// The table in use: the one given to iniIoSet, else the system's.
inline const ini_io* iniIoGet() {
    return durableIoGet();
}
// Puts `table` in place for every later call; null restores the default.
inline void iniIoSet(const ini_io* table) {
    durableIoSet(table);
}
// The system's calls, for tables that wrap them.
inline const ini_io* iniIoDefault() {
    return durableIoDefault();
}

namespace zv::inifile {

using zv::durable::mixBits;
using zv::durable::unique_fd;

// A hash of a byte stream that does not depend on how the stream is cut into
// pieces, so that the bytes a reader saw can later be told from others.
class content_hash {
public:
    void add(const void* data, size_t size);
    [[nodiscard]] uint64_t value() const;

private:
    void mixWord(uint64_t word);
    uint64_t state_ = 0x6A09E667F3BCC908ull;
    uint64_t pending_ = 0; // bytes not yet making a whole word
    unsigned pending_count_ = 0;
    uint64_t length_ = 0;
};

} // namespace zv::inifile

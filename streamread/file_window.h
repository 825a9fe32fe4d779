// A sliding window over a counted_file for the packet readers: bytes are read
// ahead in chunks that grow with what the import has read so far, so that a
// short read stays short and a long one needs few calls; bytes skipped past
// the window are seeked over, not read.
#ifndef ZV_STREAMREAD_FILE_WINDOW_H
#define ZV_STREAMREAD_FILE_WINDOW_H

#include "streamread/counted_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::streamread {

class file_window {
public:
    explicit file_window(counted_file& file);

    // The bytes at the position that are in memory.
    const uint8_t* data() const { return buffer_.data() + pos_; }
    size_t available() const { return end_ - pos_; }
    // File offset of data().
    uint64_t offset() const { return base_ + pos_; }
    uint64_t fileSize() const { return file_.size(); }

    // Reads until `n` bytes are available; false when the file or the
    // budget ends first (what there is stays available).
    bool need(size_t n);

    // Moves the position `n` bytes on (n <= available()).
    void advance(size_t n) { pos_ += n; }

    // Moves the position to a file offset; what lies past the window is
    // not read. Held bytes keep a move forward from dropping them.
    void moveTo(uint64_t target);
    void skip(uint64_t n) { moveTo(offset() + n); }

    // Keeps every byte from the position on in memory until release(), so
    // that rewind() can go back to it without reading it again.
    void hold() { hold_ = pos_; }
    void rewind() { pos_ = hold_; }
    void release() { hold_ = kNoHold; }

private:
    static constexpr size_t kNoHold = SIZE_MAX;
    bool readMore(size_t wanted);

    counted_file& file_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t hold_ = kNoHold;
    uint64_t base_ = 0; // file offset of buffer_[0]
    uint64_t read_ = 0; // bytes this window has read
};

} // namespace zv::streamread

#endif // ZV_STREAMREAD_FILE_WINDOW_H

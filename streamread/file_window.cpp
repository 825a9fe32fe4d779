// Chunked reads behind the packet readers' sliding window.
#include "streamread/file_window.h"

#include <algorithm>
#include <cstring>

namespace zv::streamread {
namespace {

// A read is a sixteenth of what has been read so far, within these bounds:
// the last read then overshoots what a scan needs by about 6 % at most (the
// first second of a stereo stream), and a megabyte takes some 40 calls.
constexpr size_t kMinChunk = 4 * 1024;
constexpr size_t kMaxChunk = 64 * 1024;
constexpr unsigned kGrowthShift = 4;

} // namespace

file_window::file_window(counted_file& file) : file_(file) {
    base_ = file.position();
}

bool file_window::need(size_t n) {
    while (available() < n)
        if (!readMore(n - available())) return false;
    return true;
}

void file_window::moveTo(uint64_t target) {
    if (target >= base_ && target - base_ <= end_) {
        pos_ = static_cast<size_t>(target - base_);
        return;
    }
    if (hold_ != kNoHold) {
        // A rewind must find the held bytes: read through instead of seeking.
        while (offset() < target && (available() > 0 || readMore(kMinChunk)))
            pos_ += static_cast<size_t>(std::min<uint64_t>(available(), target - offset()));
        return;
    }
    base_ = std::min(target, file_.size());
    pos_ = end_ = 0;
    file_.seek(base_);
}

bool file_window::readMore(size_t wanted) {
    // Drop what lies before the position (or the held bytes) to make room.
    const size_t keep = std::min(pos_, hold_);
    if (keep > 0) {
        std::memmove(buffer_.data(), buffer_.data() + keep, end_ - keep);
        end_ -= keep;
        pos_ -= keep;
        if (hold_ != kNoHold) hold_ -= keep;
        base_ += keep;
    }
    size_t chunk = std::clamp(static_cast<size_t>(read_ >> kGrowthShift), kMinChunk, kMaxChunk);
    chunk = std::max(chunk, wanted);
    if (buffer_.size() < end_ + chunk) buffer_.resize(end_ + chunk);
    const long got = file_.read(buffer_.data() + end_, chunk);
    if (got <= 0) return false;
    end_ += static_cast<size_t>(got);
    read_ += static_cast<uint64_t>(got);
    return true;
}

} // namespace zv::streamread

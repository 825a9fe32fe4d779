// Reads configuration files into documents: the bounded line reader of the
// library, and the file reader, which reads physical lines of any length and
// records on the document whether it holds the whole file.
#include "inifile/ini.h"
#include "inifile/ini_internal.h"
#include "inifile/ini_line.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "files of 2 GiB or more need 64-bit file offsets");

namespace {

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Hands out the physical lines of a stream, each up to and including its LF
// or CR. A read error ends the lines; an unfinished last line is then dropped.
// A line over INI_READ_LINE_LIMIT characters is skipped and only noted, so
// that a file without line ends never takes unbounded memory.
class LineSource {
public:
    // The chunk lives on the heap: a host may call in on a thread with a small stack.
    explicit LineSource(FILE* file) : file_(file), chunk_(new char[chunk_size]) {}

    // The next line, valid until the following call; false at the end.
    bool next(std::string_view* line) {
        carry_.clear();
        bool skipping = false;
        for (;;) {
            if (pos_ == size_ && !refill()) {
                if (failed_ || carry_.empty()) return false;
                *line = carry_;
                return true;
            }
            const char* start = chunk_.get() + pos_;
            size_t length = lineLength(start, size_ - pos_);
            pos_ += length;
            bool ended = isLineEnd(start[length - 1]);
            if (!skipping && carry_.size() + length > INI_READ_LINE_LIMIT) {
                skipping = true;
                skipped_long_ = true;
                skipped_nul_ |= memchr(carry_.data(), '\0', carry_.size()) != nullptr;
                std::string().swap(carry_);
            }
            if (skipping) {
                skipped_nul_ |= memchr(start, '\0', length) != nullptr;
                skipping = !ended;
            } else if (ended) {
                *line = carry_.empty() ? std::string_view(start, length)
                                       : std::string_view(carry_.append(start, length));
                return true;
            } else {
                carry_.append(start, length);
            }
        }
    }

    bool failed() const { return failed_; }
    bool skippedLongLine() const { return skipped_long_; }
    bool skippedNul() const { return skipped_nul_; }

private:
    static bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

    // Characters up to and including the first line end, or all of them.
    static size_t lineLength(const char* text, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (isLineEnd(text[i])) return i + 1;
        return size;
    }

    bool refill() {
        pos_ = 0;
        size_ = fread(chunk_.get(), 1, chunk_size, file_);
        if (ferror(file_)) failed_ = true;
        return size_ > 0 && !failed_;
    }

    static constexpr size_t chunk_size = 64 * 1024;
    FILE* file_;
    std::unique_ptr<char[]> chunk_;
    size_t pos_ = 0;
    size_t size_ = 0;
    bool failed_ = false;
    bool skipped_long_ = false;
    bool skipped_nul_ = false;
    std::string carry_;
};

// Collects the nodes of a document as lines are read.
struct DocumentBuilder {
    ini_node* first = nullptr;
    ini_node* last = nullptr;
    int32_t status = 0;

    void add(std::string_view text) {
        if (memchr(text.data(), '\0', text.size())) status |= INI_READ_NUL;
        ini_line line;
        if (iniClassifyLine(text, &line) == INI_LINE_NONE) return;
        constexpr size_t max = INI_TEXT_MAX;
        if (line.name.size() > max || line.value.size() > max || line.comment.size() > max) {
            status |= INI_READ_LONG_LINE;
            return;
        }
        ini_node* node = ini_detail::newNode(line.kind, line.name, line.value, line.comment);
        if (!node) {
            status |= INI_READ_UNREADABLE;
            return;
        }
        (last ? last->next : first) = node;
        last = node;
    }

    // The document read, or the default one when no node was made.
    ini_node* finish() {
        if (!first) first = iniNewRaw("# config file");
        if (first) first->read_status = status;
        return first;
    }
};

bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

char* iniReadLine(char* buffer, int size, FILE* stream) {
    if (!buffer || !stream || size < 2) return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        int c = getc(stream);
        if (c == EOF) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n' || c == '\r') break;
    }
    if (stored == 0) return nullptr;
    buffer[stored] = '\0';
    return buffer;
}

ini_node* iniReadFile(const char* path) {
    DocumentBuilder builder;
    // "e": the descriptor is not inherited by programs the host starts meanwhile.
    FilePtr file(path ? fopen(path, "re") : nullptr);
    if (!file) {
        if (!path || !isMissing(errno)) builder.status |= INI_READ_UNREADABLE;
        return builder.finish();
    }
    LineSource lines(file.get());
    std::string_view line;
    while (lines.next(&line))
        builder.add(line);
    if (lines.failed()) builder.status |= INI_READ_UNREADABLE;
    if (lines.skippedLongLine()) builder.status |= INI_READ_LONG_LINE;
    if (lines.skippedNul()) builder.status |= INI_READ_NUL;
    return builder.finish();
}

int32_t iniReadStatus(const ini_node* document) {
    // No document at all holds nothing of the file.
    return document ? document->read_status : INI_READ_UNREADABLE;
}

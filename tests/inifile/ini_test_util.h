// Helpers shared by the configuration-file library's tests: temporary
// folders, whole-file reads and writes, and documents owned by a smart
// pointer so that a failing assertion never leaks one.
#pragma once

#include "inifile/ini.h"
#include "inifile/ini_io.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ini_test {

struct DocumentFree {
    void operator()(ini_node* document) const { iniFree(document); }
};
using Document = std::unique_ptr<ini_node, DocumentFree>;

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the scope.
class TempDir {
public:
    // In memory (where the machine has /dev/shm) for tests that write many
    // files: the writer syncs each one, which a disk makes slow.
    enum Place { OnDisk, InMemory };

    explicit TempDir(Place place = OnDisk) {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (place == InMemory && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = (base / "zv_ini_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Puts a table of I/O calls in place for the scope.
class ScopedIo {
public:
    explicit ScopedIo(const ini_io& table) { iniIoSet(&table); }
    ~ScopedIo() { iniIoSet(nullptr); }
    ScopedIo(const ScopedIo&) = delete;
    ScopedIo& operator=(const ScopedIo&) = delete;
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the text as a file would be read.
inline Document readText(const TempDir& dir, const std::string& text) {
    std::string path = dir.file("input.cfg");
    writeBytes(path, text);
    return Document(iniReadFile(path.c_str()));
}

// One node as a comparable record.
struct Node {
    int32_t kind;
    std::string name, value, comment;
    bool operator==(const Node&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Node& node) {
    return out << "{" << node.kind << ", \"" << node.name << "\", \"" << node.value << "\", \""
               << node.comment << "\"}";
}

inline std::vector<Node> nodesOf(const ini_node* document) {
    std::vector<Node> nodes;
    for (const ini_node* node = document; node; node = node->next)
        nodes.push_back({node->kind, node->name, node->value, node->comment});
    return nodes;
}

// Writes the document (releasing it) and returns the file's bytes.
inline std::string writtenBytes(const TempDir& dir, ini_node* document, int aligned) {
    std::string path = dir.file("output.cfg");
    std::filesystem::remove(path);
    if (iniWriteFile(document, path.c_str(), aligned) != 0) return "<not written>";
    return readBytes(path);
}

} // namespace ini_test

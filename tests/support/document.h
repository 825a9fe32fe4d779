// Documents in tests: owned so that a failing assertion never leaks one,
// made from a list of nodes and compared as one, read and written through a
// file in a temporary folder, and tables of I/O calls put in place.
#pragma once

#include "inifile/ini.h"
#include "inifile/ini_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zv::test {

// Puts a table of I/O calls in place for the scope.
class scoped_io {
public:
    explicit scoped_io(const ini_io& table) { iniIoSet(&table); }
    ~scoped_io() { iniIoSet(nullptr); }
    scoped_io(const scoped_io&) = delete;
    scoped_io& operator=(const scoped_io&) = delete;
};

// Reads the text as a file would be read.
inline ini_document readText(const temp_dir& dir, const std::string& text) {
    std::string path = dir / "input.cfg";
    writeFile(path, text);
    return ini_document(iniReadFile(path.c_str()));
}

// One node as a comparable record.
struct node_record {
    int32_t kind;
    std::string name, value, comment;
    bool operator==(const node_record&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const node_record& node) {
    return out << "{" << node.kind << ", \"" << node.name << "\", \"" << node.value << "\", \""
               << node.comment << "\"}";
}

// A document of new nodes with these kinds and texts.
inline ini_document makeDocument(const std::vector<node_record>& nodes) {
    ini_document document;
    ini_node* last = nullptr;
    for (const node_record& n : nodes) {
        ini_node* node = n.kind == INI_SECTION ? iniNewSection(n.name.c_str(), n.comment.c_str())
                         : n.kind == INI_ENTRY
                             ? iniNewEntry(n.name.c_str(), n.value.c_str(), n.comment.c_str())
                             : iniNewRaw(n.name.c_str());
        if (last)
            last->next = node;
        else
            document.reset(node);
        last = node;
    }
    return document;
}

inline std::vector<node_record> nodesOf(const ini_node* document) {
    std::vector<node_record> nodes;
    for (const ini_node* node = document; node; node = node->next)
        nodes.push_back({node->kind, node->name, node->value, node->comment});
    return nodes;
}

// Writes the document (releasing it) and returns the file's bytes.
inline std::string writtenBytes(const temp_dir& dir, ini_node* document, int aligned) {
    std::string path = dir / "output.cfg";
    std::filesystem::remove(path);
    if (iniWriteFile(document, path.c_str(), aligned) != 0) return "<not written>";
    return readFile(path);
}

// Counts the pauses of a save that waits for its lock, without waiting.
inline const ini_io& countingPauses(int* pauses, int64_t* waited) {
    static int* count;
    static int64_t* total;
    count = pauses;
    total = waited;
    static ini_io table = [] {
        ini_io t = *iniIoDefault();
        t.nanosleep = [](const timespec* duration, timespec*) {
            ++*count;
            *total += int64_t{duration->tv_sec} * 1'000'000'000 + duration->tv_nsec;
            return 0;
        };
        return t;
    }();
    return table;
}

} // namespace zv::test

// Fuzzes the file reader and writer: the input is written to a file, read,
// written back, read and written again. The reader must never fail, and the
// two written files must be byte for byte the same once the one kind of
// entry the format cannot carry (a key like the start of a header) is renamed.
#include "inifile/ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string folder();

// Leaves nothing behind when the fuzzer ends normally (a crash keeps the
// files of the failing input).
void removeFolder() {
    std::filesystem::remove_all(folder());
}

// A folder in memory where there is one: the writer syncs every file, which
// costs nothing there and dominates every run on a disk.
std::string folder() {
    static std::string path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/zv_ini_fuzz_XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        return pattern;
    }();
    static const bool removedAtExit = [] { return atexit(removeFolder) == 0; }();
    (void)removedAtExit;
    return path;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void renameHeaderLikeKeys(ini_node* document) {
    for (ini_node* node = document; node; node = node->next)
        if (node->kind == INI_ENTRY && node->name[0] == '[' && node->name[1] != ']')
            node->name[0] = '_';
}

void checkFields(const ini_node* document) {
    for (const ini_node* node = document; node; node = node->next) {
        if (strnlen(node->name, INI_TEXT_SIZE) > INI_TEXT_MAX) abort();
        if (strnlen(node->value, INI_TEXT_SIZE) > INI_TEXT_MAX) abort();
        if (strnlen(node->comment, INI_TEXT_SIZE) > INI_TEXT_MAX) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int aligned = size > 0 && (data[0] & 1);
    std::string input = folder() + "/input.cfg";
    std::string output = folder() + "/output.cfg";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), size);

    ini_node* document = iniReadFile(input.c_str());
    if (!document) abort();
    checkFields(document);
    bool nul = memchr(data, 0, size) != nullptr;
    if (((iniReadStatus(document) & INI_READ_NUL) != 0) != nul) abort();
    renameHeaderLikeKeys(document);
    if (iniWriteFile(document, output.c_str(), aligned) != 0) abort();
    std::string once = readBytes(output);

    ini_node* back = iniReadFile(output.c_str());
    if (iniReadStatus(back) & (INI_READ_NUL | INI_READ_UNREADABLE)) abort();
    if (iniWriteFile(back, output.c_str(), aligned) != 0) abort();
    if (readBytes(output) != once) abort();
    return 0;
}

// Fuzzes the line classifier against the C library's own sscanf with the
// three patterns of the file format: any difference aborts.
#include "tests/inifile/scanf_reference.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!(zv::test::classifiedParts(text) == zv::test::scanfReference(text))) abort();
    return 0;
}

// Fuzzes the conversions: iniParseArray for every type name, the number
// parsers, and the round trip of a parsed array through its written text.
#include "inifile/ini.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kTypeNames[] = {"byte",  "short", "uint8", "int8", "uint16", "int16", "uint32",
                                  "int32", "int",   "int64", "dbl",  "str",    "float"};

size_t widthOf(const std::string& type) {
    if (type == "short" || type == "uint16" || type == "int16") return 2;
    if (type == "uint32" || type == "int32" || type == "int") return 4;
    if (type == "int64" || type == "dbl") return 8;
    if (type == "str") return sizeof(char*);
    return 1;
}

bool sameElements(const void* a, const void* b, int32_t count, const std::string& type) {
    if (type != "str") return memcmp(a, b, static_cast<size_t>(count) * widthOf(type)) == 0;
    for (int32_t i = 0; i < count; ++i)
        if (strcmp(static_cast<char* const*>(a)[i], static_cast<char* const*>(b)[i]) != 0)
            return false;
    return true;
}

// A parsed array written as a value and parsed again gives the same
// elements ("dbl" loses digits in its text, an unknown type writes nothing).
void checkRoundTrip(const char* text, const std::string& type) {
    int32_t count = 0;
    void* array = iniParseArray(text, &count, type.c_str());
    if ((array == nullptr) != (count == 0)) abort();
    if (array && type != "dbl" && type != "float") {
        ini_node* document = iniNewRaw("# config file");
        iniPutArray(document, "S", "k", array, type.c_str(), count);
        if (const char* written = iniFindValue(document, "S", "k")) {
            int32_t again = 0;
            void* back = iniParseArray(written, &again, type.c_str());
            if (again != count || !sameElements(array, back, count, type)) abort();
            free(back);
        }
        iniFree(document);
    }
    free(array);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string type = kTypeNames[data[0] % std::size(kTypeNames)];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.c_str(); // the parsers take C strings

    checkRoundTrip(text.c_str(), type);
    int32_t value = iniParseInt(text.c_str());
    uint32_t unsignedValue = iniParseUint32(text.c_str());
    if (value >= 0 && static_cast<uint32_t>(value) != unsignedValue &&
        value != INT32_MAX) // only the larger unsigned range differs
        abort();
    int64_t wide = iniParseInt64(text.c_str());
    std::string digits = std::to_string(wide);
    if (iniParseInt64(digits.c_str()) != wide) abort();
    return 0;
}

// Typed access to a document by section, key and type name: iniValueIO for
// both directions, the scalar and array getters and the put shortcuts.
#include "inifile/ini.h"
#include "inifile/ini_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using zv::inifile::value_type;

namespace {

// Moves typed values between a document and the caller's memory, with a type name choosing the
// element width on both sides. Loads find the entry's text with iniFindValue and convert it; saves
// hand the data to iniPutScalar or iniPutArray, which set the text. Ownership differs by route:
// iniValueIO copies arrays into the caller's buffer and leaves "str" texts with the document,
// while the array getters return a block the caller must free. block_free lets loadArray drop its
// parsed block on each return path.
struct block_free {
    void operator()(void* block) const { free(block); }
};

// Stores one value converted from text at data, exactly the type's width;
// for "str" the address of the text itself.
void loadScalar(char* text, value_type type, void* data) {
    // The stored address points into the node's value field, so it is valid only until iniFree,
    // and a later iniSetValue on that entry changes the text seen through it.
    if (type == value_type::str_)
        memcpy(data, &text, sizeof text);
    else
        zv::inifile::storeNumber(text, type, data);
}

// Copies the element texts of a parsed "str" array into a block the document
// owns and stores their addresses at data. False when memory runs out.
bool adoptTexts(ini_node* document, char** elements, int32_t count, char** data) {
    // One block holds the list link and then the texts back to back. Elements "a" and "bcd" need 2
    // + 4 = 6 bytes after the link, and data[1] points 2 bytes past data[0].
    size_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += strlen(elements[i]) + 1;
    auto* owned = static_cast<ini_owned_text*>(malloc(sizeof(ini_owned_text) + bytes));
    if (!owned) return false;
    char* texts = reinterpret_cast<char*>(owned + 1);
    for (int32_t i = 0; i < count; ++i) {
        size_t size = strlen(elements[i]) + 1;
        memcpy(texts, elements[i], size);
        data[i] = texts;
        texts += size;
    }
    // Linked at the head of the first node's list, so texts from earlier loads stay valid until
    // iniFree releases them all.
    owned->next = document->owned;
    document->owned = owned;
    return true;
}

// The incoming *count is not read as a capacity: data must have room for as many elements as the
// text holds. With data null only the count is reported, which lets a caller size its buffer
// first. A text without an array gives count 0 and still returns 0.
int32_t loadArray(ini_node* document, char* text, value_type kind, const char* type, void* data,
                  int32_t* count) {
    int32_t found = 0;
    std::unique_ptr<void, block_free> array(iniParseArray(text, &found, type));
    if (found > 0 && data && kind != value_type::unknown) {
        if (kind == value_type::str_) {
            // The parsed block is freed on return and its element texts with it, so they are
            // copied into the document before their addresses go out.
            if (!adoptTexts(document, static_cast<char**>(array.get()), found,
                            static_cast<char**>(data)))
                return 1;
        } else {
            memcpy(data, array.get(), static_cast<size_t>(found) * zv::inifile::typeWidth(kind));
        }
    }
    *count = found;
    return 0;
}

} // namespace

// Mode names are matched with case. A load of a missing entry returns 1 and leaves data and count
// as they were; with both null, a load only tests whether the entry exists. A save returns 0 even
// when the change was not made, so iniReadStatus has to be asked for INI_CHANGE_FAILED.
int32_t iniValueIO(ini_node* document, const char* mode, const char* section, const char* key,
                   const char* type, void* data, int32_t* count) {
    if (!mode) return 1;
    if (strcmp(mode, "load") == 0) {
        char* text = iniFindValue(document, section, key);
        if (!text) return 1;
        value_type kind = zv::inifile::typeFromName(type);
        if (count) return loadArray(document, text, kind, type, data, count);
        if (data) loadScalar(text, kind, data);
        return 0;
    }
    if (strcmp(mode, "save") == 0) {
        if (count)
            iniPutArray(document, section, key, data, type, *count);
        else
            iniPutScalar(document, section, key, data, type);
        return 0;
    }
    return 1;
}

// A text that does not begin with a number gives 0, as atof does, and not the missing-entry value.
double iniGetDbl(ini_node* document, const char* section, const char* key) {
    char* text = iniFindValue(document, section, key);
    return text ? atof(text) : static_cast<double>(INI_NOT_FOUND);
}

int32_t iniGetInt32(ini_node* document, const char* section, const char* key) {
    char* text = iniFindValue(document, section, key);
    return text ? iniParseInt(text) : INI_NOT_FOUND;
}

// The cast keeps the low 16 bits: a missing entry reads as 27009, and a stored 40000 as -25536.
int16_t iniGetInt16(ini_node* document, const char* section, const char* key) {
    char* text = iniFindValue(document, section, key);
    return static_cast<int16_t>(text ? iniParseInt(text) : INI_NOT_FOUND);
}

// Only the low 8 bits are kept, so a missing entry reads as -127, which a stored -127 gives too.
int8_t iniGetInt8(ini_node* document, const char* section, const char* key) {
    char* text = iniFindValue(document, section, key);
    return static_cast<int8_t>(text ? iniParseInt(text) : INI_NOT_FOUND);
}

namespace {

// Element must be the C++ type that the type name stands for, since the block is only cast. A
// missing entry returns null without touching *count.
template <typename Element>
Element* getArray(ini_node* document, const char* section, const char* key, int32_t* count,
                  const char* type) {
    char* text = iniFindValue(document, section, key);
    if (!text) return nullptr;
    return static_cast<Element*>(iniParseArray(text, count, type));
}

} // namespace

double* iniGetDblArray(ini_node* document, const char* section, const char* key, int32_t* count) {
    return getArray<double>(document, section, key, count, "dbl");
}

int32_t* iniGetIntArray(ini_node* document, const char* section, const char* key, int32_t* count) {
    return getArray<int32_t>(document, section, key, count, "int");
}

int16_t* iniGetShortArray(ini_node* document, const char* section, const char* key,
                          int32_t* count) {
    return getArray<int16_t>(document, section, key, count, "short");
}

uint8_t* iniGetByteArray(ini_node* document, const char* section, const char* key, int32_t* count) {
    return getArray<uint8_t>(document, section, key, count, "byte");
}

// The element texts lie in the returned block, not in the document, so they outlive iniFree and go
// with the one free().
char** iniGetStrArray(ini_node* document, const char* section, const char* key, int32_t* count) {
    return getArray<char*>(document, section, key, count, "str");
}

// Keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
void iniPutByte(ini_node* document, const char* section, const char* key, int value) {
    auto byte = static_cast<uint8_t>(value);
    iniPutScalar(document, section, key, &byte, "byte");
}

void iniPutByteArray(ini_node* document, const char* section, const char* key, const uint8_t* array,
                     int32_t count) {
    iniPutArray(document, section, key, array, "byte", count);
}

// Narrowed to a 16-bit variable first, because iniPutScalar reads through the address at the width
// of the named type.
void iniPutShort(ini_node* document, const char* section, const char* key, int value) {
    auto word = static_cast<int16_t>(value);
    iniPutScalar(document, section, key, &word, "short");
}

void iniPutShortArray(ini_node* document, const char* section, const char* key,
                      const int16_t* array, int32_t count) {
    iniPutArray(document, section, key, array, "short", count);
}

void iniPutInt(ini_node* document, const char* section, const char* key, int32_t value) {
    iniPutScalar(document, section, key, &value, "int");
}

void iniPutIntArray(ini_node* document, const char* section, const char* key, const int32_t* array,
                    int32_t count) {
    iniPutArray(document, section, key, array, "int", count);
}

void iniPutDbl(ini_node* document, const char* section, const char* key, double value) {
    iniPutScalar(document, section, key, &value, "dbl");
}

void iniPutDblArray(ini_node* document, const char* section, const char* key, const double* array,
                    int32_t count) {
    iniPutArray(document, section, key, array, "dbl", count);
}

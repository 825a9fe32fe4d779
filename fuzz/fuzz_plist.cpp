// Fuzzes the Info.plist reader's lookup of a string in the top-level
// dictionary (plistFindString), as the bundle loader uses it. The first byte
// of the input chooses the key (low two bits: CFBundleExecutable,
// CFBundleIdentifier, "K", or a key taken from the input up to a NUL) and the
// size of the buffer (the other bits); the rest is the property list.
//
// Checked: nothing is written outside the buffer (AddressSanitizer, with the
// buffer allocated to its exact size), a value found is NUL-terminated within
// it, and the result agrees with a lookup into a buffer large enough for any
// value: found there with a text of length L, it is found here exactly when
// L + 1 bytes fit, and with the same text.
#include "platform/plist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using zv::platform::plistFindString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string key;
    switch (data[0] & 3) {
    case 0:
        key = "CFBundleExecutable";
        break;
    case 1:
        key = "CFBundleIdentifier";
        break;
    case 2:
        key = "K";
        break;
    default: {
        size_t nul = text.find('\0');
        if (nul == std::string_view::npos) return 0;
        key = text.substr(0, nul);
        text.remove_prefix(nul + 1);
        break;
    }
    }
    const size_t bufferSize = 1 + (data[0] >> 2) * 4; // 1 .. 253 bytes

    // Larger than any text the input can hold: no value is cut off.
    std::unique_ptr<char[]> wide(new char[text.size() + 1]);
    bool foundWide = plistFindString(text, key, wide.get(), text.size() + 1);
    size_t wideLength = foundWide ? strnlen(wide.get(), text.size() + 1) : 0;
    if (foundWide && wideLength > text.size()) abort();

    std::unique_ptr<char[]> out(new char[bufferSize]);
    bool found = plistFindString(text, key, out.get(), bufferSize);
    if (found) {
        size_t length = strnlen(out.get(), bufferSize);
        if (length >= bufferSize) abort(); // not terminated within the buffer
        if (!foundWide ||
            std::string_view(out.get(), length) != std::string_view(wide.get(), wideLength))
            abort();
    } else if (foundWide && wideLength + 1 <= bufferSize) {
        abort(); // it would have fitted
    }

    // No buffer at all is refused.
    if (plistFindString(text, key, nullptr, bufferSize) || plistFindString(text, key, out.get(), 0))
        abort();
    return 0;
}

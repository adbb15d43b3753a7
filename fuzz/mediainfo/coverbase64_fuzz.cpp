// Cover pictures arrive as Base64 text of any length and content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "coverart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pairs of bytes make the wide characters, so high bytes are exercised too.
    std::u32string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(char32_t(data[i]) | (data[i + 1] == 0xFF ? char32_t(0x100) : 0));
    const auto bytes = decodeCoverBase64(text);
    // Never more than three bytes for every four characters.
    if (bytes.size() > text.size() * 3 / 4 + 2)
        __builtin_trap();
    return 0;
}

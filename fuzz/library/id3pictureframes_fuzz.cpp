// ID3v2 tags of any content: the tag's and the frames' sizes come from the
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "id3pictureframes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto read = [&](int64_t offset, uint8_t *buffer, size_t most) -> size_t {
        if (offset < 0 || uint64_t(offset) >= size)
            return 0;
        const size_t n = std::min(most, size - size_t(offset));
        std::memcpy(buffer, data + offset, n);
        return n;
    };
    const Id3PictureFrames found = Id3PictureFrames::find(read, int64_t(size));
    const std::vector<int64_t> &at = found.offsets();
    const size_t length = found.idLength();
    // Each found frame is a picture frame of the file, after the one before.
    const char *name = length == 3 ? "PIC" : "APIC";
    for (size_t i = 0; i < at.size(); ++i) {
        if (at[i] < 10 || uint64_t(at[i]) + length > size || std::memcmp(data + at[i], name, length) != 0 ||
            (i > 0 && at[i] <= at[i - 1]))
            __builtin_trap();
    }
    // Hiding changes the identifiers' bytes and no other, in blocks of any
    // size.
    std::vector<uint8_t> copy(data, data + size);
    const size_t block = size % 13 + 1;
    for (size_t from = 0; from < size; from += block)
        found.hide(int64_t(from), copy.data() + from, std::min(block, size - from));
    for (size_t i = 0; i < size; ++i) {
        const bool inIdentifier = std::any_of(at.begin(), at.end(), [&](int64_t a) {
            return int64_t(i) >= a && int64_t(i) < a + int64_t(length);
        });
        if (!inIdentifier && copy[i] != data[i])
            __builtin_trap();
    }
    return 0;
}

// The version text "major.minor.patch.date", written so that a short buffer
// never overflows: numbers that do not fit are an error, a date that does
// not fit is cut.
#include <cstring>

#include "runtime/mplatform.h"

namespace
{
constexpr uint32_t kMajor = 1;
constexpr uint32_t kMinor = 2;
constexpr uint32_t kPatch = 0;
constexpr const char *kDate = "01302007";
} // namespace

extern "C" {

size_t MUIntToText(uint32_t value, char *buffer, size_t room)
{
    if (buffer == nullptr || room == 0) {
        return 0;
    }
    char digits[16];
    size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Keep the leading digits: the text is cut from the right.
    const size_t written = length < room - 1 ? length : room - 1;
    for (size_t i = 0; i < written; ++i) {
        buffer[i] = digits[length - 1 - i];
    }
    buffer[written] = '\0';
    return written;
}

MResult MVersionFormat(uint32_t major, uint32_t minor, uint32_t patch, const char *date, char *buffer,
                       size_t size)
{
    if (date == nullptr || buffer == nullptr || size == 0) {
        return M_BAD_ARGUMENT;
    }
    buffer[0] = '\0';
    const bool withDate = date[0] != '\0';
    const uint32_t numbers[3] = {major, minor, patch};
    size_t position = 0;
    size_t room = size;
    for (int i = 0; i < 3; ++i) {
        const size_t length = MUIntToText(numbers[i], buffer + position, room);
        // Room for the number, its "." and the terminator, or the text is useless.
        if (room <= length + 1) {
            return M_BUFFER_TOO_SMALL;
        }
        position += length;
        room -= length;
        if (i < 2 || withDate) {
            buffer[position++] = '.';
            buffer[position] = '\0';
            --room;
        }
    }
    if (!withDate) {
        return M_OK;
    }
    const size_t dateLength = std::strlen(date);
    const size_t copied = dateLength < room - 1 ? dateLength : room - 1;
    std::memcpy(buffer + position, date, copied);
    buffer[position + copied] = '\0';
    return M_OK;
}

MResult MGetLibraryVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, char *buffer, size_t size)
{
    if (major != nullptr) {
        *major = kMajor;
    }
    if (minor != nullptr) {
        *minor = kMinor;
    }
    if (patch != nullptr) {
        *patch = kPatch;
    }
    if (buffer != nullptr) {
        MVersionFormat(kMajor, kMinor, kPatch, kDate, buffer, size);
    }
    return M_OK;
}

} // extern "C"

// Objects of the imaging engine that the program drives through one command
// entry, as the maker's core library offers them. The one kind here is the
// picture-properties object: it opens a picture file, names its format and
// answers single properties of it.
//
// Commands (command 104, the picture-properties object):
//   sub 1   open: parameter a KelOpenRequest, data the UTF-16 path (at most
//           KEL_PATH_CHARS units with the terminator); 0 on success.
//   sub 15  one property: data a KelPropertyRequest whose buffer receives the
//           value; 0 on success, the buffer left zero when there is none.
//   sub 40  the format code of the opened file (KelFormatCode).
//
// Properties: KEL_PROP_HAS_METADATA (32-bit, non-zero when the file carries
// EXIF metadata) and KEL_PROP_ORIENTATION (16-bit EXIF orientation, 1 to 8).
// The object reports no temporary files and hands out no heap blocks: what a
// property answers is copied into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KEL_OBJ_PICTURE_PROPERTIES = 0x63636970; // "picc" in memory order
constexpr int32_t KEL_CMD_PICTURE = 104;
constexpr int32_t KEL_PICTURE_OPEN = 1;
constexpr int32_t KEL_PICTURE_PROPERTY = 15;
constexpr int32_t KEL_PICTURE_FORMAT = 40;
constexpr size_t KEL_PATH_CHARS = 260;

constexpr uint32_t KEL_PROP_HAS_METADATA = 10000;
constexpr uint32_t KEL_PROP_ORIENTATION = 0x2B02;

enum KelFormatCode : int32_t {
    KEL_FORMAT_UNKNOWN = 0,
    KEL_FORMAT_JPEG = 1,
    KEL_FORMAT_BMP = 2,
    KEL_FORMAT_PNG = 4,
    KEL_FORMAT_GIF = 5,
};

// Sixteen 32-bit words: words[0] the size (64), words[2] the open mode,
// words[5] the access kind (3).
struct KelOpenRequest {
    uint32_t words[16];
};
static_assert(sizeof(KelOpenRequest) == 64);

struct KelPropertyRequest {
    uint32_t id;
    void *buffer;
    uint32_t size;
};

// Null for an unknown type or when out of memory.
void *Kel0CreateObj(uint32_t type);
// The command's answer; -1 for a null object or an unknown command.
int32_t Kel0Inter(void *object, int32_t command, int32_t subCommand, void *parameter, void *data);
void Kel0Release(void *object);

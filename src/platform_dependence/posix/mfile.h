// The stack's file layer over POSIX: open, read, write, size and seek files
// by 64-bit offsets, test for a file, and list a folder. Results are the
// layer's own: pointers (null on failure), byte counts, or 0 / -1.
#ifndef PLATFORM_DEPENDENCE_POSIX_MFILE_H
#define PLATFORM_DEPENDENCE_POSIX_MFILE_H

#include <cstddef>
#include <cstdint>

#include "runtime/mplatform.h"

struct MFile;
struct MFindFile;
struct MSocket;

// Open modes (low 16 bits of the mode argument).
enum : uint32_t {
    MFILE_MODE_READ = 1,           // read; must exist
    MFILE_MODE_WRITE = 2,          // write; created or truncated
    MFILE_MODE_APPEND = 3,         // write at the end; opened or created
    MFILE_MODE_READ_WRITE = 4,     // read and write; must exist
    MFILE_MODE_READ_WRITE_NEW = 5, // read and write; created or truncated
    MFILE_MODE_READ_APPEND = 6,    // read and write at the end; opened or created
    MFILE_MODE_WRITE_BEHIND = 7,   // write through a background writer; created or truncated
};

// Origins of MFileSeek64.
enum : int32_t { MFILE_SEEK_BEGIN = 0, MFILE_SEEK_END = 1, MFILE_SEEK_CURRENT = 2 };

MFile *MFileOpenA(const char *path, uint32_t mode);
MFile *MFileOpenW(const MWChar *path, uint32_t mode);
MFile *MFileOpenWrapperW(const MWChar *path, uint32_t mode);
// Non-zero when the file was closed; the record is freed in any case.
int32_t MFileClose(MFile *file);
int32_t MFileCloseWrapper(MFile *file);
// Byte counts; 0 at the end of the file or on failure.
int32_t MFileRead(MFile *file, void *buffer, int32_t n);
int32_t MFileReadWrapper(MFile *file, void *buffer, int32_t n);
int32_t MFileWrite(MFile *file, const void *bytes, int32_t n);
// The low 32 bits of the size, and the full 64-bit size (0 on failure).
uint32_t MFileGetSize(MFile *file);
uint64_t MFileGetSize64(MFile *file);
// 0 when moved; -1 for a null file, an unknown origin or a failed move.
int32_t MFileSeek64(MFile *file, int32_t origin, int64_t position);
// 32-bit move, origins 0 begin, 1 current, 2 end; the new position's low 32
// bits, or 0xFFFFFFFF on failure.
uint32_t MFileSeek(MFile *file, int32_t position, int32_t origin);
// The current position, -1 on failure.
int64_t MFileTell64(MFile *file);
// 1 when the path names an existing entry that is not a folder.
int32_t MFileExists(const char *path);

// Moves up to *n bytes of a plain file from its position straight to a
// connected stream socket, without passing them through the caller's memory,
// and moves the position past them. *n becomes the count moved (0 when the
// socket is full). MSOCKET_OK; MFILE_SEND_END when the file has no byte left;
// MSOCKET_E_ARGUMENT for a file or socket that cannot take part (a
// write-behind file, a file system that cannot hand over its pages);
// MSOCKET_E_SEND or MSOCKET_E_TIMEOUT when sending fails.
enum : int32_t { MFILE_SEND_END = -1 };
int32_t MFileSendToSocket(MFile *file, MSocket *socket, int32_t *n);

// Listing modes.
enum : int32_t { MFIND_FILES = 0, MFIND_DIRECTORIES = 1, MFIND_BOTH = 2 };

// Starts a listing of a folder ("dir/" lists everything, "dir/*.jpg" a
// pattern). Null only when out of memory; a folder that cannot be read gives
// a listing with nothing in it.
MFindFile *MFindFirst(const char *path, int32_t mode);
// Writes the folder part and the next entry's name into outPath and answers
// 1; 0 at the end. An entry whose full path does not fit outSize bytes is
// passed over rather than cut.
int32_t MFindNext(MFindFile *find, char *outPath, size_t outSize, int32_t *isDirectory);
int32_t MFindClose(MFindFile *find);

// A platform HTTP transfer: its socket, the bytes received and not yet
// stored, and the file they go to. Nothing in the program opens one; the
// control point's stream keeper releases them.
struct MHTTPStream {
    MSocket *socket;
    MFile *outputFile;
    uint8_t *received;
    int32_t receivedCount;
};
int32_t MHTTPStreamClose(MHTTPStream *stream);

#endif

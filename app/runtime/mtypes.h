// Basic types and result codes shared by every part of the in-house runtime.
// The runtime is a C interface (usable from C and C++); every handle that
// crosses it is an opaque pointer and every slot that holds a pointer or a
// size is pointer-sized, so the same records work on 64-bit builds.
#ifndef VELTO_RUNTIME_MTYPES_H
#define VELTO_RUNTIME_MTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define M_EXTERN_C_BEGIN extern "C" {
#define M_EXTERN_C_END }
#else
#define M_EXTERN_C_BEGIN
#define M_EXTERN_C_END
#endif

// Result code of the runtime's operations (unsigned, 0 is success).
typedef uint32_t MResult;

enum {
    M_OK = 0,              // success
    M_FAILED = 1,          // not found / failed / lock not acquired / time-out
    M_BAD_ARGUMENT = 2,    // null handle, pointer or buffer; size below 1
    M_OUT_OF_MEMORY = 4,   // an allocation failed
    M_ALREADY_EXISTS = 5,  // e.g. registering a known component type id
    M_BUFFER_TOO_SMALL = 9 // the caller's buffer cannot hold the result
};

// A pointer-sized machine word, used where the runtime passes a value that may
// be a pointer.
typedef uintptr_t MWord;

#endif // VELTO_RUNTIME_MTYPES_H

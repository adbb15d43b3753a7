/* The host's callback table of the file server, as the host hands it over
 * at initialisation (one pointer-sized word).
 *
 * OnGetThumbnail(thumbnailClass, path, data, length): thumbnailClass is 1
 * video, 2 audio or 3 image; path the UTF-8 local path of the media file.
 * The host answers 0 after storing in *data a block allocated with malloc
 * that holds a JPEG image, and its byte count in *length; the stack frees
 * the block with free. A null block or a length of 0 means "no thumbnail".
 * Any other answer means failure and the stack touches neither output.
 * Blocks above 4 MiB are refused (and freed). Called on the stack's timer
 * thread with the stack lock held. */
#ifndef UPNP_FILESERVERCALLBACKS_H
#define UPNP_FILESERVERCALLBACKS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FileServerCallbackTable {
    int (*OnGetThumbnail)(int thumbnailClass, const char *path, void **data, size_t *length);
} FileServerCallbackTable;

#ifdef __cplusplus
}
#endif

#endif

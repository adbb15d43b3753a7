/* Records that cross between the stack library and its host program.
 *
 * Plain C structs of pointer-sized words (and fixed-width integers where a
 * value has a fixed width), so that both sides agree on the layout whatever
 * compiler built them. Texts are zero-terminated UTF-8. Every record and
 * text that the stack hands to the host comes from the C heap
 * (MMemAlloc with context 0) and is freed the same way.
 */
#ifndef UPNPHOSTRECORDS_H
#define UPNPHOSTRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- items */

/* PresentItem.nFlags */
#define PRESENT_ITEM_FLAG_ITEM 0x1u      /* an item: pDetails is set */
#define PRESENT_ITEM_FLAG_CONTAINER 0x2u /* a container: no details */
#define PRESENT_ITEM_FLAG_EXTRA 0x4u     /* the object's extra flag */

/* PresentItemDetails.nKind: the media kind of an item as the flat record
 * numbers it (other subsystems number kinds differently; convert
 * explicitly). */
#define PRESENT_KIND_NONE 0u
#define PRESENT_KIND_VIDEO 1u
#define PRESENT_KIND_AUDIO 2u
#define PRESENT_KIND_IMAGE 3u

/* PresentResource.nSize when the size is unknown. */
#define PRESENT_SIZE_ABSENT UINT64_MAX

/* The details block is allocated at this size, zero-filled; only the
 * fields of PresentItemDetails are used. */
#define PRESENT_ITEM_DETAILS_BLOCK_SIZE 1600u

typedef struct PresentResource {
    char *szUri;
    char *szImportUri;
    char *szProtocolInfo;
    intptr_t nDuration; /* whole seconds; -1 when absent */
    uint64_t nSize;     /* bytes; PRESENT_SIZE_ABSENT when absent */
    char *szProtection;
    intptr_t nSpare1;
    intptr_t nSpare2;
    intptr_t nSpare3;
    intptr_t nSpare4;
    char *szResolution;
    intptr_t nRotation; /* degrees; 0 when the item gives none */
    intptr_t nSpare5;
} PresentResource;

typedef struct PresentAlbumArt {
    char *szUri;
} PresentAlbumArt;

typedef struct PresentItemDetails {
    char *szCreator;
    char *szDate;
    char *szAlbum;
    char *szGenre;
    char *szArtist;
    uintptr_t nResCount;
    PresentResource **ppRes; /* nResCount entries, null when none */
    uintptr_t nAlbumArtCount;
    PresentAlbumArt **ppAlbumArt; /* nAlbumArtCount entries, null when none */
    uintptr_t nKind;              /* PRESENT_KIND_* */
} PresentItemDetails;

typedef struct PresentItem {
    char *szObjectId;
    char *szParentId;
    char *szRefId; /* null when the object never had one */
    char *szTitle;
    uintptr_t nFlags;             /* PRESENT_ITEM_FLAG_* */
    PresentItemDetails *pDetails; /* items only */
    intptr_t nExtraValue;
    struct PresentItem *pNext; /* next record of a chain, null at the end */
} PresentItem;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is part of the interface: one word per field. */
#ifdef __cplusplus
#define UPNPHOSTRECORDS_STATIC_ASSERT static_assert
#else
#define UPNPHOSTRECORDS_STATIC_ASSERT _Static_assert
#endif
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItem) == 8 * sizeof(void *), "PresentItem is eight words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentItem, pNext) == 7 * sizeof(void *), "PresentItem.pNext is word 7");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) == 10 * sizeof(void *), "PresentItemDetails is ten words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) <= PRESENT_ITEM_DETAILS_BLOCK_SIZE,
                              "PresentItemDetails fits its block");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentAlbumArt) == sizeof(void *), "PresentAlbumArt is one word");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentResource, nSize) == 4 * sizeof(void *), "PresentResource.nSize is word 4");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentResource) == 12 * sizeof(void *) + sizeof(uint64_t),
                              "PresentResource is twelve words and one 64-bit size");

#endif /* UPNPHOSTRECORDS_H */

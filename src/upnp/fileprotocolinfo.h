// The protocol-info string of a local file: the MIME type and DLNA
// parameters of its extension, with the JPEG profile fitted to the picture.
#ifndef UPNP_FILEPROTOCOLINFO_H
#define UPNP_FILEPROTOCOLINFO_H

#include "baseutility/ustring.h"

// "http-get:*:" (transportFlag 1) or "*:*:", the file's MIME type, ":" and
// its DLNA parameters, as a new MMemAlloc text (C heap context) that the
// caller frees with MMemFree; null when memory runs out. A path of no known
// extension gives "application/unknown" with "*" as the fourth field.
char *GetProtInfo(const char *path, int transportFlag);

// Replaces the JPEG profile inside the text by the one that fits the
// picture's size, when the file's metadata gives a width and a height.
void AdjustJpegProfile(const char *path, UString &protocolInfo);

// The profile that fits a picture of width x height pixels: "DLNA.ORG_PN="
// with JPEG_SM, JPEG_MED or JPEG_LRG, or "*" for larger pictures.
const char *JpegProfileForSize(int32_t width, int32_t height);

#endif

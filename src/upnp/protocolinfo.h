// Protocol-info strings ("transport:network:MIME:DLNA parameters") and the
// fixed DLNA parameters of the MIME types the stack serves. The MIME type of
// a file path is MediaItem::GetMimeType (mediautility).
#ifndef UPNP_PROTOCOLINFO_H
#define UPNP_PROTOCOLINFO_H

#include "baseutility/ustring.h"

// Names of the two vendor parameters of the DLNA table: the stack's own
// marker parameter (value "FOO") and the second profile-name parameter that
// one television family reads. Neutral names, defined here once.
#define DLNA_VENDOR_SPEC_PARAM "UPNPCORE.EXAMPLE_SPEC"
#define DLNA_TV_PROFILE_PARAM "TVMAKER.EXAMPLE_PN"

// The fourth field for a MIME type (compared ignoring ASCII case), as a
// constant string; "*" for a type not in the table (or null).
const char *GetDlnaFieldsFromMime(const char *mime);

// "http-get:*:" (transportFlag 1) or "*:*:", then the MIME type as given,
// ":" and its DLNA parameters, as a new string from MMemAlloc on context 0
// that the caller frees with MMemFree; null for a null or empty MIME type
// or when memory runs out.
char *GetProtocolInfoFromMime(const char *mime, int transportFlag);

// Appends the Source protocol-info list of the embedded media server: one
// "http-get:*:MIME:PARAMS" entry per table row, comma-separated; 0.
int GetSourceProtocolInfo(UString &out);

#endif

// Text operations of DIDL-Lite (escaping, durations, splitting) and the
// operations on whole DIDL-Lite documents: a document into objects, one
// object for a filter string, and the one item of a document.
#ifndef UPNP_DIDL_H
#define UPNP_DIDL_H

#include <cstdint>
#include <string>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"

class MediaItem;
class MediaObject;

// Every DIDL-Lite document the stack sends starts with this header and ends
// with this trailer; objects write neither.
extern const char kDidlLiteHeader[];
extern const char kDidlLiteTrailer[];

// No fields; callers make one on the stack when they need an operation.
class Didl : public virtual CUPnpBase
{
public:
    // Appends the text with the five XML entities; other bytes unchanged.
    static int AppendEscaped(UString &out, const char *text);
    // The same into a std::string; null appends nothing.
    static void AppendEscaped(std::string &out, const char *text);
    // Appends "HH:MM:SS.000" (more hour digits from 100 hours on).
    static int DurationToString(UString &out, uint32_t seconds);
    // "[...:][H:][M:]S[.fraction]" into whole seconds; 0 or -10200.
    static int StringToDuration(const char *text, int32_t &seconds);
    // Splits at the last separator: part gets what follows it, text keeps
    // what precedes it. Without the separator part is the whole text.
    static int ReverseExtractString(UString &text, UString &part, char separator);

    // Appends one new object per top-level item or container, in document
    // order; the caller owns them, also those appended before a failure.
    static int FromDidl(const char *text, UPtrArray &objects, const char *baseUrl);
    // Writes the object's element for a DIDL-Lite filter string.
    static int ObjectToDidl(MediaObject *object, const char *filter, UString &out);
    // The property mask (DIDL_PROP_*) that a filter string selects.
    static uint32_t FilterToMask(const char *filter);
};

class ExtractMediaObj : public Didl
{
public:
    // The first top-level item of a document as a new item (resource paths
    // are not completed: a relative one gets a leading "/").
    static int ExtractMediaItem(const char *text, MediaItem **out);
};

#endif

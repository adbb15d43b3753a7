/*
 * Turns DIDL-Lite XML into media objects and back, and supplies the text conversions this needs.
 * Reading starts in ParseDocument, which hands over a tree only when its root is DIDL-Lite;
 * FromDidl and ExtractMediaItem then walk the root's direct children, let each new object fill
 * itself from its element, and delete the tree before they return. Writing runs from a filter
 * string through FilterToMask to the property mask that the object's ToDidl receives. No state is
 * kept between calls.
 */
#include "upnp/didl.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "upnp/mediaitem.h"

const char kDidlLiteHeader[] = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
                               " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                               " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
                               " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
const char kDidlLiteTrailer[] = "</DIDL-Lite>";

namespace
{

// Lower-cases the element's local name into name; 0 or the failing code.
int LowerName(const UXmlElementNode *element, UString &name)
{
    int rc = element->GetLocalName().ToLowercase(name);
    if (rc != 0)
        UPNP_LOG_DEBUG("failed lowercase tag");
    return rc;
}

// A UString can hold null instead of text, and strcmp must not be given null.
bool IsNamed(const UString &name, const char *text)
{
    return name.c_str() && std::strcmp(name.c_str(), text) == 0;
}

// Parses a document and checks that its root is DIDL-Lite in any letter
// case; the caller deletes the root.
UXmlElementNode *ParseDocument(const char *text)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    if (parser.Parse(text, &root) != 0 || !root) {
        // A failed parse may still have set root, and deleting null does nothing, so one branch
        // serves both cases.
        delete root;
        return nullptr;
    }
    UString name;
    if (LowerName(root, name) != 0 || !IsNamed(name, "didl-lite")) {
        delete root;
        return nullptr;
    }
    return root;
}

// One filter token prefix and the property bit it selects.
struct FilterName {
    const char *prefix;
    uint32_t mask;
};

// Tested in this order, first prefix wins: "upnp:albumArtURI" must come
// before "upnp:album", which it begins with.
const FilterName kFilterNames[] = {
    {"dc:creator", DIDL_PROP_CREATOR},
    {"upnp:artist", DIDL_PROP_ARTIST},
    {"upnp:albumArtURI", DIDL_PROP_ALBUM_ART},
    {"upnp:album", DIDL_PROP_ALBUM},
    {"upnp:genre", DIDL_PROP_GENRE},
    {"upnp:longDescription", DIDL_PROP_LONG_DESCRIPTION},
    {"@searchable", DIDL_PROP_SEARCHABLE},
    {"@childCount", DIDL_PROP_CHILD_COUNT},
    {"upnp:originalTrackNumber", DIDL_PROP_TRACK_NUMBER},
    {"upnp:actor", DIDL_PROP_ACTOR},
    {"upnp:author", DIDL_PROP_AUTHOR},
    {"dc:date", DIDL_PROP_DATE},
};

// Unlike the table above, this one is searched to its end, and each match adds its bit to
// DIDL_PROP_RES.
const FilterName kResourceFilterNames[] = {
    {"res@duration", DIDL_PROP_RES_DURATION},     {"res@size", DIDL_PROP_RES_SIZE},
    {"res@protection", DIDL_PROP_RES_PROTECTION}, {"res@resolution", DIDL_PROP_RES_RESOLUTION},
    {"res@rotate", DIDL_PROP_RES_ROTATE},
};

// The token is a slice of the whole filter and has no terminator at its length, so the length test
// must come before memcmp.
bool StartsWith(const char *token, size_t length, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(token, prefix, n) == 0;
}

// Matching is by prefix: "upnp:artist@role" selects the artist, and "res@size" gives DIDL_PROP_RES
// plus DIDL_PROP_RES_SIZE. A token that fits no prefix adds 0.
uint32_t TokenMask(const char *token, size_t length)
{
    for (const FilterName &name : kFilterNames) {
        if (StartsWith(token, length, name.prefix))
            return name.mask;
    }
    if (!StartsWith(token, length, "res"))
        return 0;
    uint32_t mask = DIDL_PROP_RES;
    for (const FilterName &name : kResourceFilterNames) {
        if (StartsWith(token, length, name.prefix))
            mask |= name.mask;
    }
    return mask;
}

} // namespace

// Escapes into a std::string first, so that out is touched by a single Append whose code is the
// result. Null or empty text leaves out as it was and counts as success.
int Didl::AppendEscaped(UString &out, const char *text)
{
    if (!text || !*text)
        return 0;
    std::string escaped;
    AppendEscaped(escaped, text);
    return out.Append(escaped.c_str());
}

// Expects raw text: a second pass over escaped text would escape its ampersands again.
void Didl::AppendEscaped(std::string &out, const char *text)
{
    if (!text)
        return;
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '&':
            out.append("&amp;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&apos;");
            break;
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, fall
        // below 0x20 and be dropped.
        default:
            // Control characters that XML 1.0 allows in no form are dropped,
            // as the XML writer drops them: a title holding one must not make
            // the whole DIDL-Lite text unreadable to its receiver.
            if (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t' || *p == '\n' || *p == '\r')
                out.push_back(*p);
            break;
        }
    }
}

int Didl::DurationToString(UString &out, uint32_t seconds)
{
    // The largest input, 4294967295 seconds, gives "1193046:28:15.000", 17 characters, so the
    // buffer cannot overflow. 3725 seconds give "01:02:05.000".
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32 ".000", seconds / 3600,
                  (seconds / 60) % 60, seconds % 60);
    return out.Append(text);
}

// The fraction is cut off, not rounded: "1:02:05.500" becomes 5 + 2 * 60 + 1 * 3600 = 3725. On
// failure seconds stays 0.
int Didl::StringToDuration(const char *text, int32_t &seconds)
{
    seconds = 0;
    if (!text)
        return UPNP_E_GENERAL;
    std::string value(text);
    size_t dot = value.rfind('.');
    if (dot != std::string::npos)
        value.resize(dot);
    // Fields from the right: seconds, minutes, hours; earlier ones are
    // ignored.
    static const uint64_t kWeights[] = {1, 60, 3600};
    // 64 bits hold the sum of three 32-bit fields even at weight 3600, so the range check after
    // the loop sees the true total.
    uint64_t total = 0;
    size_t end = value.size();
    for (uint64_t weight : kWeights) {
        // After a leading colon, as in ":05", end is 0 and end - 1 would wrap round, making rfind
        // search the whole text again. The guard yields an empty last field instead, which
        // StrToUInt32 judges.
        size_t colon = end == 0 ? std::string::npos : value.rfind(':', end - 1);
        size_t start = colon == std::string::npos ? 0 : colon + 1;
        std::string field = value.substr(start, end - start);
        uint32_t number = 0;
        if (StrToUInt32(field.c_str(), number, true, nullptr) != 0)
            return UPNP_E_GENERAL;
        total += number * weight;
        if (colon == std::string::npos)
            break;
        end = colon;
    }
    // A sum beyond the signed 32-bit duration field would come out negative
    // or wrapped; such a text is no duration.
    if (total > static_cast<uint64_t>(INT32_MAX))
        return UPNP_E_GENERAL;
    seconds = static_cast<int32_t>(total);
    return 0;
}

// With '/' as separator, "a/b/c" leaves "a/b" in text and "c" in part.
int Didl::ReverseExtractString(UString &text, UString &part, char separator)
{
    int rc = part.Assign(text);
    if (rc == 0 && !text.c_str())
        rc = part.Construct(nullptr);
    if (rc != 0) {
        UPNP_LOG_DEBUG("string error");
        return rc;
    }
    const char *bytes = text.c_str();
    const char *last =
        bytes ? static_cast<const char *>(::memrchr(bytes, separator, static_cast<size_t>(text.GetSize())))
              : nullptr;
    if (!last)
        return 0;
    int32_t at = static_cast<int32_t>(last - bytes);
    // last points into text's own buffer, so part must copy the tail before text is shortened.
    rc = part.Construct(last + 1);
    if (rc == 0)
        rc = text.resize(at);
    if (rc != 0)
        UPNP_LOG_DEBUG("string error");
    return rc;
}

// Stops at the first failure. Nodes that are not elements are skipped, but a top-level element
// other than item or container leaves object null and fails the call.
int Didl::FromDidl(const char *text, UPtrArray &objects, const char *baseUrl)
{
    UXmlElementNode *root = ParseDocument(text);
    if (!root)
        return UPNP_E_GENERAL;
    int rc = 0;
    const UPtrArray &children = root->GetChildren();
    for (int i = 0; i < children.GetSize() && rc == 0; ++i) {
        const UXmlElementNode *element = static_cast<UXmlNode *>(children.GetAt(i))->ToElement();
        if (!element)
            continue;
        UString name;
        if (LowerName(element, name) != 0) {
            rc = UPNP_E_GENERAL;
            break;
        }
        MediaObject *object = nullptr;
        if (IsNamed(name, "container"))
            object = new (std::nothrow) MediaContainer();
        else if (IsNamed(name, "item"))
            object = new (std::nothrow) MediaItem();
        // The order of the tests matters: null is caught before the object is used, and Add comes
        // last so that only filled objects enter the array. Until Add succeeds the object belongs
        // to this function, which deletes it.
        if (!object || object->FromDidl(element, baseUrl) != 0 || objects.Add(object) != 0) {
            delete object;
            rc = UPNP_E_GENERAL;
        }
    }
    delete root;
    return rc;
}

int Didl::ObjectToDidl(MediaObject *object, const char *filter, UString &out)
{
    if (!object)
        return UPNP_E_GENERAL;
    return object->ToDidl(FilterToMask(filter), out);
}

// No filter selects everything, as does a token starting with '*' anywhere in the list. A filter
// of unknown names only gives 0, not everything. "dc:creator,res@size" gives the creator, resource
// and resource size bits.
uint32_t Didl::FilterToMask(const char *filter)
{
    if (!filter || !*filter)
        return DIDL_PROP_ALL;
    uint32_t mask = 0;
    const char *token = filter;
    for (;;) {
        const char *comma = std::strchr(token, ',');
        size_t length = comma ? static_cast<size_t>(comma - token) : std::strlen(token);
        if (length > 0 && token[0] == '*')
            return DIDL_PROP_ALL;
        mask |= TokenMask(token, length);
        if (!comma)
            break;
        // After a trailing comma this points at the terminator; the next token is then empty, adds
        // nothing and ends the loop.
        token = comma + 1;
    }
    return mask;
}

// The caller owns the item, which is stored in out only together with result 0; on failure a
// non-null out receives null.
int ExtractMediaObj::ExtractMediaItem(const char *text, MediaItem **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    UXmlElementNode *root = ParseDocument(text);
    if (!root)
        return UPNP_E_GENERAL;
    const UXmlElementNode *element = nullptr;
    const UPtrArray &children = root->GetChildren();
    for (int i = 0; i < children.GetSize() && !element; ++i) {
        const UXmlElementNode *child = static_cast<UXmlNode *>(children.GetAt(i))->ToElement();
        // The name is compared as written, without the lower-casing done in FromDidl.
        if (child && IsNamed(child->GetLocalName(), "item"))
            element = child;
    }
    // Failure is preset, so a missing item, exhausted memory and an unreadable element all return
    // it after the tree is deleted.
    int rc = UPNP_E_GENERAL;
    if (!element) {
        UPNP_LOG_DEBUG("failed to get item");
    } else if (auto *item = new (std::nothrow) MediaItem()) {
        if (item->FromDidl(element, nullptr) == 0) {
            *out = item;
            rc = 0;
        } else {
            delete item;
        }
    }
    delete root;
    return rc;
}

// The content helper's mapping for the console's media client: its fixed
// container ids browse and search the folders of the content tree.
#include "baseutility/dmshelper.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "runtime/mmemory.h"

#include "baseutility/dmshelperinternal.h"

using namespace dmshelper_internal;

namespace
{

// ---- Windows Media Connect ------------------------------------------

struct WmcMapping {
    // Compared byte for byte in WMC_MapContainerId, so letter case counts: "D2" is found, "d2" is
    // not.
    const char *clientId;
    const char *path; // null: no target
};

// An entry with a null path acts just like an id missing from the table: the lookup gives null and
// the id goes on unmapped. A path added here must be one FindFixed knows, because
// WMC_BrowseDispatch dereferences its result without a test.
const WmcMapping kWmcMappings[] = {
    {"1", "1"},      {"4", "101"},    {"5", "104"}, {"6", "103"},    {"7", "102"},    {"F", "105"},
    {"14", "1"},     {"2", "2"},      {"8", "201"}, {"9", "204"},    {"A", "202"},    {"E", "203"},
    {"10", "205"},   {"15", "2"},     {"3", "3"},   {"B", "301"},    {"C", "302"},    {"D", "303"},
    {"D2", nullptr}, {"11", nullptr}, {"16", "3"},  {"12", nullptr}, {"13", nullptr}, {"17", nullptr},
};

} // namespace

// ---- Windows Media Connect ---------------------------------------------

const char *WMC_MapContainerId(const char *objectId)
{
    if (!objectId)
        return nullptr;
    for (const WmcMapping &m : kWmcMappings) {
        if (std::strcmp(m.clientId, objectId) == 0)
            return m.path;
    }
    return nullptr;
}

// *count holds the number of records asked for on entry and the number answered on return; zero on
// entry is replaced by kDmsDefaultCount before the dispatch sees it.
int32_t WMC_BrowseMediaObject(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                              int32_t *count, int32_t *total)
{
    UPNP_LOG_DEBUG("WMC_BrowseMediaObject enter, szObjId=%s", objectId ? objectId : "");
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (*count == 0)
        *count = kDmsDefaultCount;
    return WMC_BrowseDispatch(objectId, browseFlag, start, records, count, total);
}

int32_t WMC_BrowseDispatch(const char *objectId, int32_t browseFlag, int32_t start, MediaRecord **records,
                           int32_t *count, int32_t *total)
{
    // Id "F" becomes path "105" and is answered as a fixed container. An id that maps to nothing
    // goes unchanged to the general dispatch, with its pointers as the caller gave them.
    const char *target = WMC_MapContainerId(objectId);
    if (!target)
        return Dms_helper_BrowseDispatch(objectId, browseFlag, start, records, count, total);
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    // "C" answers as the container Date taken itself.
    int32_t rc = BrowseFixedPath(*FindFixed(target), '0', browseFlag, start, records, count, total);
    // A failed browse still leaves the outputs in a defined state: no records and a total of 0,
    // beside the error code.
    if (rc != 0)
        AnswerNothing(records, count, total, 0, rc);
    return rc;
}

int32_t WMC_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                              MediaRecord **records, int32_t *count, int32_t *total)
{
    const char *search = criteria ? criteria->first.c_str() : nullptr;
    UPNP_LOG_DEBUG("WMC_SearchMediaObject enter, szObjId=%s, searchPara=%s", containerId ? containerId : "",
                   search ? search : "");
    if (!count || !total)
        return UPNP_E_GENERAL;
    if (records)
        *records = nullptr;
    // Three ids are searched as flat item lists, although browsing maps them to folders: "14"
    // browses as path "1", but a search on it lists all audio items under "101".
    if (containerId && std::strcmp(containerId, "16") == 0)
        return Browse_image_Items(DMS_CATEGORY_ALL, nullptr, "301", start, records, count, total);
    if (containerId && std::strcmp(containerId, "15") == 0)
        return Browse_video_Items(DMS_CATEGORY_ALL, nullptr, "201", start, records, count, total);
    if (containerId && std::strcmp(containerId, "14") == 0)
        return Browse_Audio_Items(DMS_CATEGORY_ALL, nullptr, "101", start, records, count, total);
    // Other ids are searched by listing their direct children. The criteria have no effect on the
    // result in this function; they are only logged.
    return WMC_BrowseMediaObject(containerId, DMS_BROWSE_DIRECT_CHILDREN, start, records, count, total);
}

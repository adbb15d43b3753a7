// The object classes the console's media client expects: the browse helper
// answers records, and the media server turns them into DIDL-Lite objects
// whose class this adjusts (declared in baseutility/dmshelper.h beside the
// console's container mapping).
#include <cstring>

#include "baseutility/dmshelper.h"
#include "baseutility/upnpresult.h"
#include "upnp/mediaitem.h"

namespace
{

// Pairs the id being browsed with the class given to the containers in the answer.
struct WmcClass {
    const char *browsedId;
    const char *containerClass;
};

// Each id appears once, so the order of the rows does not affect the lookup. Ids are compared as
// case-sensitive text: "F" matches, "f" does not.
const WmcClass kWmcClasses[] = {
    {"1", "object.container"},
    {"4", "object.item.audioItem.musicTrack"},
    {"5", "object.container.genre.musicGenre"},
    {"6", "object.container.person.musicArtist"},
    {"7", "object.container.album.musicAlbum"},
    {"F", "object.container.playlistContainer"},
    {"14", "object.container.storageFolder"},
    {"2", "object.container"},
    {"8", "object.item.videoItem"},
    {"9", "object.container.genre.videoGenre"},
    {"A", "object.container.album.videoAlbum"},
    {"E", "object.container.person.movieActor"},
    {"10", "object.container.playlistContainer"},
    {"15", "object.container.storageFolder"},
    {"3", "object.container"},
    {"B", "object.item.imageItem"},
    {"C", "object.container.album.photoAlbum"},
    {"D", "object.container.album.photoAlbum"},
    {"11", "object.container.playlistContainer"},
    {"16", "object.container.storageFolder"},
    {"12", "object.container"},
    {"13", "object.container.playlistContainer"},
    {"17", "object.container.storageFolder"},
};

} // namespace

// Refines only the exact class "object.item.imageItem"; a class that is already more specific
// stays. The null test on the text guards strcmp.
int32_t WMC_FixItemClass(MediaObject *object)
{
    if (!object)
        return UPNP_E_GENERAL;
    if (object->m_strClass.c_str() && std::strcmp(object->m_strClass.c_str(), "object.item.imageItem") == 0)
        object->m_strClass.Construct("object.item.imageItem.photo");
    return 0;
}

// A browsedId found in the table overrides whatever class the object had: browsing "7" makes it a
// musicAlbum. The object's own id plays no part.
int32_t WMC_FixContainerClass(const char *browsedId, MediaObject *object)
{
    if (!object)
        return UPNP_E_GENERAL;
    if (browsedId) {
        for (const WmcClass &c : kWmcClasses) {
            if (std::strcmp(c.browsedId, browsedId) == 0) {
                object->m_strClass.Construct(c.containerClass);
                // Returning here keeps the table's choice final. Id "1" gives "object.container",
                // which the fallback below would otherwise turn into a storageFolder.
                return 0;
            }
        }
    }
    // Reached with a null or unlisted id. Only the bare container class is made specific; others
    // are kept.
    if (object->m_strClass.c_str() && std::strcmp(object->m_strClass.c_str(), "object.container") == 0)
        object->m_strClass.Construct("object.container.storageFolder");
    return 0;
}

// Picks the fix by the kind of object; browsedId matters for containers only. The helpers' results
// can be dropped because they fail only on a null object, already excluded here.
int32_t WMC_FixObjectClass(const char *browsedId, MediaObject *object)
{
    if (!object)
        return UPNP_E_GENERAL;
    if (object->AsContainer())
        WMC_FixContainerClass(browsedId, object);
    else
        WMC_FixItemClass(object);
    return 0;
}

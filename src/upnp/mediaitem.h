// The DIDL-Lite object model: items and containers with their resources,
// people and album art, the DIDL-Lite text each object writes of itself and
// the reading of one object from a parsed DIDL-Lite element.
//
// Texts are UTF-8 bytes, carried as they come; nothing here validates the
// encoding. Objects take no lock: one thread works with an object at a time.
#ifndef UPNP_MEDIAITEM_H
#define UPNP_MEDIAITEM_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "baseutility/uxml.h"

class MediaItem;
class MediaContainer;

// Property mask of ToDidl: which optional properties are written.
enum : uint32_t {
    DIDL_PROP_CREATOR = 0x1,
    DIDL_PROP_ARTIST = 0x2,
    DIDL_PROP_ALBUM = 0x4,
    DIDL_PROP_GENRE = 0x8,
    DIDL_PROP_ALBUM_ART = 0x10,
    DIDL_PROP_LONG_DESCRIPTION = 0x20,
    DIDL_PROP_SEARCHABLE = 0x40,
    DIDL_PROP_CHILD_COUNT = 0x80,
    DIDL_PROP_TRACK_NUMBER = 0x100,
    DIDL_PROP_ACTOR = 0x200,
    DIDL_PROP_AUTHOR = 0x400,
    DIDL_PROP_DATE = 0x800,
    DIDL_PROP_RES = 0x10000,
    DIDL_PROP_RES_DURATION = 0x20000,
    DIDL_PROP_RES_SIZE = 0x40000,
    DIDL_PROP_RES_PROTECTION = 0x80000,
    DIDL_PROP_RES_RESOLUTION = 0x100000,
    DIDL_PROP_RES_ROTATE = 0x200000,
    DIDL_PROP_ALL = 0xFFFFFFFFu,
};

// Renderers and servers choke on huge titles; longer texts are cut to this
// many bytes (on a character boundary) before they are written.
constexpr int32_t kDidlMaxTextBytes = 1024;

// m_Size of a resource whose size is unknown.
constexpr uint64_t kDidlSizeAbsent = UINT64_MAX;

// One "res" of an object. Plain record; the object that lists it owns it.
struct MediaItemResource {
    MediaItemResource() = default;
    MediaItemResource(const MediaItemResource &) = delete;
    MediaItemResource &operator=(const MediaItemResource &) = delete;

    UString m_Uri;
    UString m_ProtocolInfo;
    UString m_ImportUri;
    int32_t m_Duration = -1;
    uint64_t m_Size = kDidlSizeAbsent;
    UString m_Protection;
    int32_t m_Spare1 = -1;
    int32_t m_Spare2 = -1;
    int32_t m_Spare3 = -1;
    int32_t m_Spare4 = -1;
    UString m_Resolution;
    UString m_Rotate;
    int32_t m_Spare5 = -1;
    UString m_strIfoFileUri;
    UString m_strImportIfoFileUri;
};

// One "upnp:albumArtURI".
class AlbumArtUri
{
public:
    AlbumArtUri() = default;
    virtual ~AlbumArtUri() = default;
    AlbumArtUri(const AlbumArtUri &) = delete;
    AlbumArtUri &operator=(const AlbumArtUri &) = delete;

    UString m_Uri;
    UString m_ProfileID;
};

// The people of one kind (artists, actors or authors): name and role pairs.
class PersonRoles
{
public:
    PersonRoles() = default;
    virtual ~PersonRoles();
    PersonRoles(const PersonRoles &) = delete;
    PersonRoles &operator=(const PersonRoles &) = delete;

    int Add(const char *name, const char *role);
    void Clear();
    int GetCount() const { return m_Pairs.GetSize(); }
    StringPair *GetAt(int i) const { return static_cast<StringPair *>(m_Pairs.GetAt(i)); }

    // One pair per element: its first text and its "role" attribute.
    int FromElements(const UPtrArray &elements);
    // Appends "<upnp:TAG role=...>name</upnp:TAG>" per pair; tag is
    // "artist", "actor" or "author".
    int ToDidl(UString &out, const char *tag) const;

    UPtrArray m_Pairs; // of StringPair
};

class MediaObject : public virtual CUPnpBase
{
public:
    MediaObject();
    ~MediaObject() override;
    MediaObject(const MediaObject &) = delete;
    MediaObject &operator=(const MediaObject &) = delete;

    // Copies into *target (an existing object); the item and container
    // versions create the target first. -10200 for a null target.
    virtual int Clone(MediaObject **target);
    virtual int GetExtraFlag() const { return 0; }
    virtual int GetExtraValue() const { return -1; }
    virtual MediaContainer *AsContainer() { return nullptr; }
    virtual const MediaContainer *AsContainer() const { return nullptr; }
    virtual MediaItem *AsItem() { return nullptr; }
    virtual const MediaItem *AsItem() const { return nullptr; }
    virtual int Reset();
    // Fills the object from a parsed element; baseUrl (or null) completes
    // relative resource URLs. Fields read before a failure stay filled.
    virtual int FromDidl(const UXmlElementNode *element, const char *baseUrl);
    virtual int ParseDidlString(MediaItem **out, const char *text);
    // Appends the object's child elements for the property mask.
    virtual int ToDidl(uint32_t mask, UString &out);
    virtual int ToDidlTree(UString &out);

    UString m_strClass;
    UString m_strObjectID;
    UString m_strParentID;
    UString m_strRefID;
    UString m_strTitle;
    UString m_strCreator;
    UString m_strDate;
    PersonRoles m_Artists;
    PersonRoles m_Actors;
    PersonRoles m_Authors;
    UPtrArray m_Genres; // of UString
    UString m_strAlbum;
    UString m_strLongDescription;
    UString m_strSummaryAlbum;
    UString m_strSummaryGenre;
    UString m_strSummaryArtist;
    int32_t m_Restricted = 1;
    uint32_t m_OriginalTrackNumber = 0;
    UPtrArray m_Resources;    // of MediaItemResource
    UPtrArray m_AlbumArtUris; // of AlbumArtUri

    MediaItemResource *GetResource(int i) const
    {
        return static_cast<MediaItemResource *>(m_Resources.GetAt(i));
    }
    AlbumArtUri *GetAlbumArt(int i) const { return static_cast<AlbumArtUri *>(m_AlbumArtUris.GetAt(i)); }
    UString *GetGenre(int i) const { return static_cast<UString *>(m_Genres.GetAt(i)); }

protected:
    // What a reading takes besides the always-read fields. The whole-text
    // parse of an item reads neither refID nor the summaries and keeps
    // resource URLs as written.
    struct ReadOptions {
        bool refId;
        bool summaries;
        bool completeUrls;
    };
    int ReadElement(const UXmlElementNode *element, const char *baseUrl, const ReadOptions &options);
    int CopyInto(MediaObject &target) const;
    // Fills `copy` (freshly made, null when out of memory) and hands it out
    // through target; frees it when the copy fails.
    int CloneAs(MediaObject *copy, MediaObject **target) const;
    void WriteBody(uint32_t mask, UString &out);

private:
    void DestroyLists();
};

class MediaItem : public MediaObject
{
public:
    MediaItem() = default;

    // The MIME type of a file path by its extension (mediautility.cpp).
    static const char *GetMimeType(const char *path);

    int Clone(MediaObject **target) override;
    MediaItem *AsItem() override { return this; }
    const MediaItem *AsItem() const override { return this; }
    int FromDidl(const UXmlElementNode *element, const char *baseUrl) override;
    int ParseDidlString(MediaItem **out, const char *text) override;
    int ToDidl(uint32_t mask, UString &out) override;
    int ToDidlTree(UString &out) override;
};

class MediaContainer : public MediaObject
{
public:
    MediaContainer() = default;

    int Clone(MediaObject **target) override;
    MediaContainer *AsContainer() override { return this; }
    const MediaContainer *AsContainer() const override { return this; }
    int Reset() override;
    int FromDidl(const UXmlElementNode *element, const char *baseUrl) override;
    int ToDidl(uint32_t mask, UString &out) override;

    int32_t GetSearchable() const { return m_Searchable; }
    int32_t GetChildCount() const { return m_ChildCount; }

    int32_t m_Searchable = 1;
    int32_t m_ChildCount = -1; // -1: absent
};

// Cuts a text to at most maxBytes bytes without splitting a UTF-8 sequence.
// Returns 1 when the text was cut.
int CutUtf8ToBytes(UString &text, int32_t maxBytes);

#endif

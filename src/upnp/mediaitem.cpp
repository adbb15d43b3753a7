/*
 * Reads DIDL-Lite elements into media objects and writes the objects back as markup. FromDidl of
 * an item or container resets the object, checks the element's name and passes on to ReadElement,
 * which fills the fields both kinds share and gives up at the first hard error with the earlier
 * fields already stored. ToDidl appends text directly, the item or container adding its own start
 * and end tags around WriteBody, while ToDidlTree builds an element tree for an item and
 * serializes it into a complete document. The lists hold bare pointers that the object owns, so
 * whatever empties one must delete its entries first. Writing is not free of side effects:
 * overlong titles and album art URIs are shortened in the object itself.
 */
#include "upnp/mediaitem.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/uxmlserializer.h"
#include "upnp/didl.h"

namespace
{

bool EqualText(const UString &s, const char *text)
{
    return std::strcmp(TextOf(s), text) == 0;
}

// Both texts must end together to be equal: for "ye" and "yes" the loop stops at the end of the
// first, and the last comparison sees a null byte against 's'.
bool EqualIgnoringCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (CharToLower(*a) != CharToLower(*b))
            return false;
    }
    return *a == *b;
}

// Child elements and attributes are matched by local name in any namespace:
// servers disagree on prefixes and some bind DIDL-Lite names to none.
const UXmlElementNode *FirstChild(const UXmlElementNode *element, const char *localName)
{
    // Only direct children are looked at. ToElement gives null for text and other nodes, which are
    // passed over, and the name itself must match in case.
    const UPtrArray &children = element->GetChildren();
    for (int i = 0; i < children.GetSize(); ++i) {
        const UXmlElementNode *child = static_cast<UXmlNode *>(children.GetAt(i))->ToElement();
        if (child && EqualText(child->GetLocalName(), localName))
            return child;
    }
    return nullptr;
}

// Appends to whatever out already holds, so a caller that reuses one array empties it between
// calls. The pointers are borrowed from the tree and must not be deleted through the array.
void AllChildren(const UXmlElementNode *element, const char *localName, UPtrArray &out)
{
    const UPtrArray &children = element->GetChildren();
    for (int i = 0; i < children.GetSize(); ++i) {
        UXmlElementNode *child = static_cast<UXmlNode *>(children.GetAt(i))->ToElement();
        if (child && EqualText(child->GetLocalName(), localName))
            out.Add(child);
    }
}

// The element's first text child, or null when it has none.
const UString *FirstText(const UXmlElementNode *element)
{
    // The pointer leads into the tree and is good only as long as the element lives. Text after a
    // nested element is not joined to the first piece.
    const UPtrArray &children = element->GetChildren();
    for (int i = 0; i < children.GetSize(); ++i) {
        const UXmlTextNode *text = static_cast<UXmlNode *>(children.GetAt(i))->ToText();
        if (text)
            return &text->GetText();
    }
    return nullptr;
}

// Null means that the attribute is absent, which callers keep apart from an attribute that is
// present but empty: a missing id is an error, an empty one is not.
const UString *Attribute(const UXmlElementNode *element, const char *localName)
{
    const UPtrArray &attributes = element->GetAttributes();
    for (int i = 0; i < attributes.GetSize(); ++i) {
        const UXmlAttribute *a = static_cast<UXmlAttribute *>(attributes.GetAt(i));
        if (EqualText(a->GetName(), localName))
            return &a->GetValue();
    }
    return nullptr;
}

// 0 when the element's local name is `tag` in any case, -10203 when it is
// another element.
int CheckTag(const UXmlElementNode *element, const char *tag, const char *lowercaseFailureText)
{
    // Only the element's name is lowered, so tag must already be in lower case or nothing would
    // match. A failure to lower the name returns that call's own code, not the one for another
    // element.
    UString name;
    int rc = element->GetLocalName().ToLowercase(name);
    if (rc != 0) {
        UPNP_LOG_DEBUG("%s", lowercaseFailureText);
        return rc;
    }
    return EqualText(name, tag) ? 0 : UPNP_E_DIDL_ELEMENT;
}

// Sets out to the text (the empty text when null); 0 or -10200.
int Store(UString &out, const UString *text)
{
    return out.Construct(text ? TextOf(*text) : nullptr);
}

// Whatever is not one of the three accepted words gives 0, an empty value included.
int32_t ReadFlag(const UString &value)
{
    const char *v = TextOf(value);
    return (EqualIgnoringCase(v, "1") || EqualIgnoringCase(v, "true") || EqualIgnoringCase(v, "yes")) ? 1 : 0;
}

// A resource text that is a URL with a scheme and a host stays as it is;
// anything else is a path on the server the document came from. A URL
// without an explicit port is complete too: joining it to the base would
// make a URL no server answers.
bool IsCompleteUrl(const char *text)
{
    // Both tests are needed: a text that parses but names no host, such as a bare path, still has
    // to be joined to the base.
    UUrl url;
    return url.Construct(text, 0, 0) == 0 && url.GetHost().GetSize() > 0;
}

// Puts exactly one slash at the seam: "base/" with "/a", "base" with "a" and "base" with "/a" all
// give "base/a". With a null or empty base, "a" becomes "/a". The text must not be null, as its
// first character is read at once.
int JoinUrl(UString &out, const char *base, const char *text)
{
    std::string joined(base ? base : "");
    bool baseSlash = !joined.empty() && joined.back() == '/';
    bool textSlash = text[0] == '/';
    if (baseSlash && textSlash)
        joined.append(text + 1);
    else if (!baseSlash && !textSlash)
        joined.append("/").append(text);
    else
        joined.append(text);
    return out.Construct(joined.c_str());
}

// The name goes out as it is, prefix included, so it must be a valid tag; only the value is
// escaped.
void AppendElement(std::string &out, const char *name, const UString &value)
{
    out.append("<").append(name).append(">");
    Didl::AppendEscaped(out, value.c_str());
    out.append("</").append(name).append(">");
}

// The leading space separates the attribute from what precedes it, so callers append attributes
// straight after the tag name or one another.
void AppendAttribute(std::string &out, const char *name, const char *value)
{
    out.append(" ").append(name).append("=\"");
    Didl::AppendEscaped(out, value);
    out.append("\"");
}

// Nothing to add counts as success and leaves out exactly as it was.
int AppendToOutput(UString &out, const std::string &text)
{
    if (text.empty())
        return 0;
    return out.Append(text.c_str());
}

// The cast would turn a negative number into a huge one, so callers check that seconds is at least
// 0 before they come here.
std::string DurationText(int32_t seconds)
{
    UString text;
    Didl::DurationToString(text, static_cast<uint32_t>(seconds));
    return TextOf(text);
}

} // namespace

// Returns 1 when the text was shortened and 0 when it was left alone; a negative limit means no
// limit. With "a" followed by a two-byte character (C3 A9) and a limit of 2, the byte at index 2
// is the continuation A9, so the cut moves back to index 1, where C3 is a lead byte, and only "a"
// remains.
int CutUtf8ToBytes(UString &text, int32_t maxBytes)
{
    if (maxBytes < 0 || text.GetSize() <= maxBytes)
        return 0;
    // The text is longer than maxBytes here, so reading the byte at index maxBytes stays inside
    // it.
    const char *bytes = text.c_str();
    int32_t cut = maxBytes;
    // Step back over continuation bytes so that the cut falls before the
    // lead byte of the character it would otherwise split.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return 1;
}

// ------------------------------------------------------------------ people

PersonRoles::~PersonRoles()
{
    Clear();
}

// The list owns the pair once it has been added. If either the allocation or the append fails, the
// pair is deleted here, which does nothing for a null pointer.
int PersonRoles::Add(const char *name, const char *role)
{
    auto *pair = StringPair::New(name, role);
    if (!pair || m_Pairs.Add(pair) != 0) {
        delete pair;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// RemoveAll only forgets the pointers, so the pairs are deleted first. The list can be filled
// again afterwards.
void PersonRoles::Clear()
{
    for (int i = 0; i < m_Pairs.GetSize(); ++i)
        delete static_cast<StringPair *>(m_Pairs.GetAt(i));
    m_Pairs.RemoveAll();
}

// Adds to the pairs already present rather than replacing them. An element without text still
// yields a pair, and a failure part way keeps the pairs added before it.
int PersonRoles::FromElements(const UPtrArray &elements)
{
    for (int i = 0; i < elements.GetSize(); ++i) {
        const UXmlElementNode *e = static_cast<UXmlElementNode *>(elements.GetAt(i));
        const UString *name = FirstText(e);
        const UString *role = Attribute(e, "role");
        int rc = Add(name ? name->c_str() : nullptr, role ? role->c_str() : nullptr);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int PersonRoles::ToDidl(UString &out, const char *tag) const
{
    std::string text;
    for (int i = 0; i < m_Pairs.GetSize(); ++i) {
        const StringPair *pair = GetAt(i);
        // The first pair is written even when its name is empty, later nameless ones are not. The
        // names "", "" and "Ann" therefore give two elements, an empty one and one for Ann.
        if (i > 0 && pair->first.GetSize() == 0)
            continue;
        text.append("<upnp:").append(tag);
        if (pair->second.GetSize() > 0)
            AppendAttribute(text, "role", pair->second.c_str());
        text.append(">");
        Didl::AppendEscaped(text, pair->first.c_str());
        text.append("</upnp:").append(tag).append(">");
    }
    // The markup is gathered first and appended in one go, so an empty list adds nothing to out.
    return AppendToOutput(out, text);
}

// ------------------------------------------------------------------ object

MediaObject::MediaObject()
{
    // A virtual call made in a constructor cannot reach a derived class, and the qualified name
    // makes that plain: a container's own Reset does not run from here.
    MediaObject::Reset();
}

MediaObject::~MediaObject()
{
    DestroyLists();
}

// Shared by the destructor and Reset, so it must leave each list empty and usable, not merely free
// the entries. The three people lists delete their own pairs in Clear.
void MediaObject::DestroyLists()
{
    for (int i = 0; i < m_Resources.GetSize(); ++i)
        delete GetResource(i);
    m_Resources.RemoveAll();
    for (int i = 0; i < m_AlbumArtUris.GetSize(); ++i)
        delete GetAlbumArt(i);
    m_AlbumArtUris.RemoveAll();
    for (int i = 0; i < m_Genres.GetSize(); ++i)
        delete GetGenre(i);
    m_Genres.RemoveAll();
    m_Artists.Clear();
    m_Actors.Clear();
    m_Authors.Clear();
}

int MediaObject::Reset()
{
    for (UString *s :
         {&m_strClass, &m_strObjectID, &m_strParentID, &m_strRefID, &m_strTitle, &m_strCreator, &m_strDate,
          &m_strAlbum, &m_strLongDescription, &m_strSummaryAlbum, &m_strSummaryGenre, &m_strSummaryArtist})
        s->Clear();
    DestroyLists();
    // An object counts as restricted until an element says otherwise, since ReadElement changes
    // this only when the attribute is present.
    m_Restricted = 1;
    m_OriginalTrackNumber = 0;
    return 0;
}

int MediaObject::CopyInto(MediaObject &target) const
{
    // Without this check a copy onto itself would delete its own resources and album art before
    // reading them.
    if (&target == this)
        return 0;
    // These texts, the restricted flag, the resources and the album art are what a copy carries
    // over; other members of the target keep what they had. A new text field that copies should
    // have must be added to this table.
    const std::pair<const UString *, UString *> texts[] = {
        {&m_strClass, &target.m_strClass},
        {&m_strObjectID, &target.m_strObjectID},
        {&m_strParentID, &target.m_strParentID},
        {&m_strRefID, &target.m_strRefID},
        {&m_strTitle, &target.m_strTitle},
        {&m_strCreator, &target.m_strCreator},
        {&m_strDate, &target.m_strDate},
        {&m_strSummaryAlbum, &target.m_strSummaryAlbum},
        {&m_strSummaryGenre, &target.m_strSummaryGenre},
        {&m_strSummaryArtist, &target.m_strSummaryArtist},
    };
    // A failed assignment returns with the earlier texts already replaced and the target's lists
    // still untouched.
    for (const auto &[from, to] : texts) {
        // A text that was never set stays unset in the copy (the flat record
        // tells an unset refID from an empty one).
        if (!from->c_str())
            to->Clear();
        else if (to->Assign(*from) != 0)
            return UPNP_E_GENERAL;
    }
    target.m_Restricted = m_Restricted;

    // The copy replaces the target's resources instead of adding to them, so the old ones are
    // deleted before the list is emptied.
    for (int i = 0; i < target.m_Resources.GetSize(); ++i)
        delete target.GetResource(i);
    target.m_Resources.RemoveAll();
    for (int i = 0; i < m_Resources.GetSize(); ++i) {
        const MediaItemResource *from = GetResource(i);
        auto *to = new (std::nothrow) MediaItemResource();
        if (!to)
            continue;
        // The chain stops at the first text that fails. Such a resource is dropped whole below,
        // while the loop goes on, so a return of 0 does not promise as many resources as in the
        // source.
        bool ok =
            to->m_Uri.Assign(from->m_Uri) == 0 && to->m_ProtocolInfo.Assign(from->m_ProtocolInfo) == 0 &&
            to->m_Protection.Assign(from->m_Protection) == 0 &&
            to->m_Resolution.Assign(from->m_Resolution) == 0 && to->m_Rotate.Assign(from->m_Rotate) == 0;
        to->m_Duration = from->m_Duration;
        to->m_Size = from->m_Size;
        to->m_Spare1 = from->m_Spare1;
        to->m_Spare2 = from->m_Spare2;
        to->m_Spare3 = from->m_Spare3;
        to->m_Spare4 = from->m_Spare4;
        to->m_Spare5 = from->m_Spare5;
        if (!ok || target.m_Resources.Add(to) != 0)
            delete to;
    }

    for (int i = 0; i < target.m_AlbumArtUris.GetSize(); ++i)
        delete target.GetAlbumArt(i);
    target.m_AlbumArtUris.RemoveAll();
    for (int i = 0; i < m_AlbumArtUris.GetSize(); ++i) {
        const AlbumArtUri *from = GetAlbumArt(i);
        auto *to = new (std::nothrow) AlbumArtUri();
        if (!to)
            continue;
        // The append comes last in the chain, so an entry enters the list only with both texts
        // set, and deleting it on failure leaves no pointer in the list.
        if (to->m_Uri.Assign(from->m_Uri) != 0 || to->m_ProfileID.Assign(from->m_ProfileID) != 0 ||
            target.m_AlbumArtUris.Add(to) != 0)
            delete to;
    }
    return 0;
}

// Here *target is an input: it must already point to an object, which is filled in place. The item
// and container versions ignore what it pointed to and hand back a new object.
int MediaObject::Clone(MediaObject **target)
{
    if (!target || !*target)
        return UPNP_E_GENERAL;
    return CopyInto(**target);
}

// Takes over copy: it is either handed out through target or deleted here. A null copy is how a
// failed allocation in the caller arrives. On failure *target is not written, which is why the
// callers set it to null beforehand.
int MediaObject::CloneAs(MediaObject *copy, MediaObject **target) const
{
    if (!copy)
        return UPNP_E_GENERAL;
    if (CopyInto(*copy) != 0) {
        delete copy;
        return UPNP_E_GENERAL;
    }
    *target = copy;
    return 0;
}

// Turns on all three options: refID is stored, the summaries are filled and relative resource
// texts are joined to baseUrl. It does not reset the object, so the derived versions do that
// first; otherwise the lists would gain entries on top of the old ones.
int MediaObject::FromDidl(const UXmlElementNode *element, const char *baseUrl)
{
    return ReadElement(element, baseUrl, ReadOptions{true, true, true});
}

// MediaItem overrides this and the tree writer below. The base reports that it cannot do it and
// leaves the output parameter as it was.
int MediaObject::ParseDidlString(MediaItem ** /*out*/, const char * /*text*/)
{
    return UPNP_E_NOT_SUPPORTED;
}

int MediaObject::ToDidlTree(UString & /*out*/)
{
    return UPNP_E_NOT_SUPPORTED;
}

// The id and parentID attributes and the title and class elements are required, and their absence
// fails the read. Most other values are optional and end up empty or at a default. After a failure
// the object holds whatever was read up to then.
int MediaObject::ReadElement(const UXmlElementNode *element, const char *baseUrl, const ReadOptions &options)
{
    if (!element)
        return UPNP_E_GENERAL;
    if (const UString *restricted = Attribute(element, "restricted"))
        m_Restricted = ReadFlag(*restricted);

    const UString *id = Attribute(element, "id");
    if (!id) {
        UPNP_LOG_DEBUG("failed to get object id");
        return UPNP_E_GENERAL;
    }
    if (Store(m_strObjectID, id) != 0)
        return UPNP_E_GENERAL;
    const UString *parentId = Attribute(element, "parentID");
    if (!parentId) {
        UPNP_LOG_DEBUG("failed to get parent id");
        return UPNP_E_GENERAL;
    }
    if (Store(m_strParentID, parentId) != 0)
        return UPNP_E_GENERAL;
    // With the option off, the attribute is not looked at and m_strRefID keeps its present state.
    // With it on, a missing attribute is stored as the empty text.
    if (options.refId && Store(m_strRefID, Attribute(element, "refID")) != 0)
        return UPNP_E_GENERAL;

    const UXmlElementNode *title = FirstChild(element, "title");
    if (!title) {
        UPNP_LOG_DEBUG("failed to get title");
        return UPNP_E_GENERAL;
    }
    // Only the element is required, not its text: an empty title element passes and stores an
    // empty title.
    if (Store(m_strTitle, FirstText(title)) != 0)
        return UPNP_E_GENERAL;
    const UXmlElementNode *objectClass = FirstChild(element, "class");
    if (!objectClass) {
        UPNP_LOG_DEBUG("failed to get class");
        return UPNP_E_GENERAL;
    }
    if (Store(m_strClass, FirstText(objectClass)) != 0)
        return UPNP_E_GENERAL;

    // Treats a missing child and a child without text alike: both give null, which Store turns
    // into the empty text.
    auto childText = [element](const char *name) -> const UString * {
        const UXmlElementNode *child = FirstChild(element, name);
        return child ? FirstText(child) : nullptr;
    };
    if (Store(m_strCreator, childText("creator")) != 0 || Store(m_strDate, childText("date")) != 0)
        return UPNP_E_GENERAL;

    if (options.summaries) {
        // The actor stands in only when there is no artist element at all. An artist element
        // without text still wins and leaves the summary empty.
        const UString *artist = FirstChild(element, "artist") ? childText("artist") : childText("actor");
        if (Store(m_strSummaryAlbum, childText("album")) != 0 || Store(m_strSummaryArtist, artist) != 0 ||
            Store(m_strSummaryGenre, childText("genre")) != 0)
            return UPNP_E_GENERAL;
    }

    // One scratch array serves all the repeated elements below. It borrows nodes from the tree, so
    // emptying it between uses frees nothing.
    UPtrArray list;
    AllChildren(element, "artist", list);
    if (m_Artists.FromElements(list) != 0)
        return UPNP_E_GENERAL;

    if (Store(m_strAlbum, childText("album")) != 0)
        return UPNP_E_GENERAL;

    list.RemoveAll();
    AllChildren(element, "genre", list);
    for (int i = 0; i < list.GetSize(); ++i) {
        const UString *text = FirstText(static_cast<UXmlElementNode *>(list.GetAt(i)));
        if (!text)
            continue;
        UString *genre = UString::NewCopy(*text);
        // Once added, the text belongs to m_Genres. Until then it is this code's to delete.
        if (!genre || m_Genres.Add(genre) != 0) {
            delete genre;
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
    }

    list.RemoveAll();
    AllChildren(element, "albumArtURI", list);
    for (int i = 0; i < list.GetSize(); ++i) {
        const UString *text = FirstText(static_cast<UXmlElementNode *>(list.GetAt(i)));
        // Stricter than for genres, where an element without text is skipped: here it fails the
        // whole read.
        if (!text)
            return UPNP_E_GENERAL;
        auto *art = new (std::nothrow) AlbumArtUri();
        if (!art || art->m_Uri.Assign(*text) != 0 || m_AlbumArtUris.Add(art) != 0) {
            delete art;
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
    }

    if (Store(m_strLongDescription, childText("longDescription")) != 0)
        return UPNP_E_GENERAL;

    // A number that is missing or cannot be parsed becomes 0, which both writers take to mean that
    // there is no track number.
    m_OriginalTrackNumber = 0;
    if (const UString *track = childText("originalTrackNumber")) {
        uint32_t value = 0;
        if (StrToUInt32(TextOf(*track), value, true, nullptr) == 0)
            m_OriginalTrackNumber = value;
    }

    list.RemoveAll();
    AllChildren(element, "res", list);
    for (int i = 0; i < list.GetSize(); ++i) {
        const UXmlElementNode *res = static_cast<UXmlElementNode *>(list.GetAt(i));
        auto *resource = new (std::nothrow) MediaItemResource();
        // The resource joins the list before it is filled, so from here on the list owns it and
        // the error returns below need not delete it.
        if (!resource || m_Resources.Add(resource) != 0) {
            delete resource;
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        int rc = 0;
        const UString *uri = FirstText(res);
        if (uri && uri->GetSize() > 0) {
            // With completeUrls off the text is stored exactly as the document has it and baseUrl
            // is not used, so baseUrl may be null.
            if (!options.completeUrls || IsCompleteUrl(uri->c_str()))
                rc = resource->m_Uri.Assign(*uri);
            else
                rc = JoinUrl(resource->m_Uri, baseUrl, uri->c_str());
        } else {
            // An empty resource keeps an empty URI. Joined to the base it would turn into the
            // address of the server itself.
            rc = resource->m_Uri.Construct(nullptr);
        }
        const UString *importUri = Attribute(res, "importUri");
        if (importUri)
            UPNP_LOG_DEBUG("import uri = %s", TextOf(*importUri));
        const UString *importIfo = Attribute(res, "importIfoFileURI");
        if (importIfo)
            UPNP_LOG_DEBUG("import ifo uri = %s", TextOf(*importIfo));
        // A failure to store the URI was kept in rc and is tested first, so the remaining texts
        // are not attempted after it.
        if (rc != 0 || Store(resource->m_ProtocolInfo, Attribute(res, "protocolInfo")) != 0 ||
            Store(resource->m_ImportUri, importUri) != 0 ||
            Store(resource->m_strImportIfoFileUri, importIfo) != 0 ||
            Store(resource->m_Protection, Attribute(res, "protection")) != 0 ||
            Store(resource->m_Resolution, Attribute(res, "resolution")) != 0 ||
            Store(resource->m_Rotate, Attribute(res, "rotate")) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        // A size that cannot be parsed is no error: m_Size keeps the value the new resource
        // started with.
        if (const UString *size = Attribute(res, "size")) {
            uint64_t value = 0;
            if (StrToUInt64(TextOf(*size), value, true, nullptr) == 0)
                resource->m_Size = value;
        }
        if (const UString *duration = Attribute(res, "duration")) {
            // An unreadable duration is recorded as -1, which the writers leave out, and does not
            // fail the element.
            int32_t seconds = -1;
            resource->m_Duration = Didl::StringToDuration(TextOf(*duration), seconds) == 0 ? seconds : -1;
        }
    }
    return 0;
}

// The title and the class are written whatever the mask says; the rest needs its bit in the mask,
// and most of it also a value that is not empty or zero.
void MediaObject::WriteBody(uint32_t mask, UString &out)
{
    std::string body;
    // The limit counts the bytes before escaping, so the escaped text may be longer. The cut stays
    // in the object, and later reads of the title see the short form.
    if (CutUtf8ToBytes(m_strTitle, kDidlMaxTextBytes))
        UPNP_LOG_DEBUG("title cut to %d bytes", m_strTitle.GetSize());
    AppendElement(body, "dc:title", m_strTitle);
    if ((mask & DIDL_PROP_CREATOR) && m_strCreator.GetSize() > 0)
        AppendElement(body, "dc:creator", m_strCreator);
    if ((mask & DIDL_PROP_DATE) && m_strDate.GetSize() > 0)
        AppendElement(body, "dc:date", m_strDate);
    // The people lists append to out themselves, so what has been gathered must go out first or
    // they would land ahead of the title. The clear that follows keeps the title, creator and date
    // from being written a second time.
    AppendToOutput(out, body);
    body.clear();

    if (mask & DIDL_PROP_ARTIST)
        m_Artists.ToDidl(out, "artist");
    if (mask & DIDL_PROP_ACTOR)
        m_Actors.ToDidl(out, "actor");
    if (mask & DIDL_PROP_AUTHOR)
        m_Authors.ToDidl(out, "author");

    if ((mask & DIDL_PROP_ALBUM) && m_strAlbum.GetSize() > 0)
        AppendElement(body, "upnp:album", m_strAlbum);
    if (mask & DIDL_PROP_GENRE) {
        for (int i = 0; i < m_Genres.GetSize(); ++i)
            AppendElement(body, "upnp:genre", *GetGenre(i));
    }
    if (mask & DIDL_PROP_ALBUM_ART) {
        for (int i = 0; i < m_AlbumArtUris.GetSize(); ++i) {
            AlbumArtUri *art = GetAlbumArt(i);
            CutUtf8ToBytes(art->m_Uri, kDidlMaxTextBytes);
            body.append("<upnp:albumArtURI");
            if (art->m_ProfileID.GetSize() > 0)
                AppendAttribute(body, "dlna:profileID", art->m_ProfileID.c_str());
            body.append(">");
            Didl::AppendEscaped(body, art->m_Uri.c_str());
            body.append("</upnp:albumArtURI>");
        }
    }
    if ((mask & DIDL_PROP_LONG_DESCRIPTION) && m_strLongDescription.GetSize() > 0)
        AppendElement(body, "upnp:longDescription", m_strLongDescription);
    // Zero stands for no track number and is left out.
    if ((mask & DIDL_PROP_TRACK_NUMBER) && m_OriginalTrackNumber > 0)
        body.append("<upnp:originalTrackNumber>")
            .append(std::to_string(m_OriginalTrackNumber))
            .append("</upnp:originalTrackNumber>");

    UPNP_LOG_DEBUG("begin copy res to didl");
    if (mask & DIDL_PROP_RES) {
        UPNP_LOG_DEBUG("m_Resources.GetSize() is %d", m_Resources.GetSize());
        for (int i = 0; i < m_Resources.GetSize(); ++i) {
            const MediaItemResource *res = GetResource(i);
            UPNP_LOG_DEBUG("copy resolution to didl, pRes->m_Resolution is %s", TextOf(res->m_Resolution));
            // DIDL-Lite requires protocolInfo on every res element, so a resource without it is
            // not written.
            if (res->m_ProtocolInfo.GetSize() == 0)
                continue;
            body.append("<res");
            // Only -1 means "no duration"; other negative values cannot be
            // written as a duration at all and are left out as well.
            if ((mask & DIDL_PROP_RES_DURATION) && res->m_Duration >= 0)
                AppendAttribute(body, "duration", DurationText(res->m_Duration).c_str());
            // A size of 0 is a real value and is written; only the marker for an absent size
            // suppresses the attribute.
            if ((mask & DIDL_PROP_RES_SIZE) && res->m_Size != kDidlSizeAbsent)
                AppendAttribute(body, "size", std::to_string(res->m_Size).c_str());
            if ((mask & DIDL_PROP_RES_PROTECTION) && res->m_Protection.GetSize() > 0)
                AppendAttribute(body, "protection", res->m_Protection.c_str());
            if ((mask & DIDL_PROP_RES_RESOLUTION) && res->m_Resolution.GetSize() > 0)
                AppendAttribute(body, "resolution", res->m_Resolution.c_str());
            if ((mask & DIDL_PROP_RES_ROTATE) && res->m_Rotate.GetSize() > 0)
                AppendAttribute(body, "rotate", res->m_Rotate.c_str());
            // The stored URI decides only whether the attribute appears. Its value is written
            // empty, as in ToDidlTree.
            if (res->m_strIfoFileUri.GetSize() > 0)
                body.append(" dlna:ifoFileURI=\"\"");
            AppendAttribute(body, "protocolInfo", res->m_ProtocolInfo.c_str());
            body.append(">");
            Didl::AppendEscaped(body, res->m_Uri.c_str());
            body.append("</res>");
        }
    }
    // The class closes the body, and this append also carries everything gathered since the people
    // were written.
    AppendElement(body, "upnp:class", m_strClass);
    AppendToOutput(out, body);
}

int MediaObject::ToDidl(uint32_t mask, UString &out)
{
    // The base has no element of its own, so it writes the bare body without a start or end tag.
    WriteBody(mask, out);
    return 0;
}

// -------------------------------------------------------------------- item

int MediaItem::Clone(MediaObject **target)
{
    if (!target)
        return UPNP_E_GENERAL;
    *target = nullptr;
    // A failed allocation passes null on, and CloneAs turns that into an error. The caller owns
    // the object it gets.
    return CloneAs(new (std::nothrow) MediaItem(), target);
}

int MediaItem::FromDidl(const UXmlElementNode *element, const char *baseUrl)
{
    // The reset comes before any check, so even a failed call leaves nothing of the earlier item
    // behind.
    Reset();
    if (!element)
        return UPNP_E_GENERAL;
    // The code for another element is passed on unchanged, so a caller can tell an element of a
    // different kind from an item that could not be read.
    int rc = CheckTag(element, "item", "failed lowercase tag");
    return rc != 0 ? rc : MediaObject::FromDidl(element, baseUrl);
}

// The caller owns the item in *out, which stays null on any failure. Only the first item directly
// under the root is read.
int MediaItem::ParseDidlString(MediaItem **out, const char *text)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    // A failed parse may still have handed out a root, so it is deleted here as well.
    if (parser.Parse(text, &root) != 0 || !root) {
        delete root;
        return UPNP_E_GENERAL;
    }
    UString name;
    const UXmlElementNode *element = nullptr;
    if (root->GetLocalName().ToLowercase(name) == 0 && EqualText(name, "didl-lite"))
        element = FirstChild(root, "item");
    int rc = UPNP_E_GENERAL;
    if (element) {
        auto *item = new (std::nothrow) MediaItem();
        if (item) {
            // With all options off, the refID and the summaries are not read and resource texts
            // stay as written, which is why no base is needed. A new item is already reset and
            // FirstChild has matched the tag, so the steps of FromDidl are not repeated.
            rc = item->ReadElement(element, nullptr, ReadOptions{false, false, false});
            if (rc == 0)
                *out = item;
            else
                delete item;
        }
    }
    // The element is part of the root's tree, so the root may go only after the item has been
    // read.
    delete root;
    return rc;
}

int MediaItem::ToDidl(uint32_t mask, UString &out)
{
    std::string head("<item");
    AppendAttribute(head, "id", m_strObjectID.c_str());
    AppendAttribute(head, "parentID", m_strParentID.c_str());
    head.append(m_Restricted ? " restricted=\"1\">" : " restricted=\"0\">");
    // The start tag is appended and checked before the body, so no body is written when it fails.
    int rc = AppendToOutput(out, head);
    if (rc != 0)
        return rc;
    WriteBody(mask, out);
    return out.Append("</item>");
}

// Takes no mask: every value below that is set is written. The result is a whole document with the
// DIDL-Lite header and trailer, whereas ToDidl gives a lone element.
int MediaItem::ToDidlTree(UString &out)
{
    UXmlElementNode *item = UXmlElementNode::New("item");
    if (!item)
        return UPNP_E_GENERAL;
    CutUtf8ToBytes(m_strTitle, kDidlMaxTextBytes);
    // ok carries the first failure through the rest of the method. The steps after it do nothing,
    // and control still reaches the one place that deletes the tree.
    bool ok = item->SetAttribute("id", TextOf(m_strObjectID)) == 0 &&
              item->SetAttribute("parentID", TextOf(m_strParentID)) == 0 &&
              item->SetAttribute("restricted", m_Restricted ? "1" : "0") == 0;
    // Adds <prefix:name>text</prefix:name>; returns the new element or null.
    auto add = [&ok, item](const char *prefix, const char *name, const char *text) -> UXmlElementNode * {
        if (!ok)
            return nullptr;
        UXmlElementNode *child = UXmlElementNode::NewNs(prefix, name);
        // A null or empty text gives an element without a text node. A child that did not get into
        // the tree is deleted here; after a successful append it is reached through item.
        if (!child || (text && *text && child->AppendText(text) != 0) || item->AppendChild(child) != 0) {
            delete child;
            ok = false;
            return nullptr;
        }
        return child;
    };
    add("dc", "title", TextOf(m_strTitle));
    if (m_strCreator.GetSize() > 0)
        add("dc", "creator", m_strCreator.c_str());
    if (m_strDate.GetSize() > 0)
        add("dc", "date", m_strDate.c_str());
    const std::pair<const PersonRoles *, const char *> people[] = {
        {&m_Artists, "artist"}, {&m_Actors, "actor"}, {&m_Authors, "author"}};
    for (const auto &[roles, tag] : people) {
        for (int i = 0; i < roles->GetCount(); ++i) {
            const StringPair *pair = roles->GetAt(i);
            // The same rule as in PersonRoles::ToDidl: a nameless first person is kept, later ones
            // are skipped.
            if (i > 0 && pair->first.GetSize() == 0)
                continue;
            UXmlElementNode *person = add("upnp", tag, pair->first.c_str());
            if (person && pair->second.GetSize() > 0 &&
                person->SetAttribute("role", pair->second.c_str()) != 0)
                ok = false;
        }
    }
    if (m_strAlbum.GetSize() > 0)
        add("upnp", "album", m_strAlbum.c_str());
    for (int i = 0; i < m_Genres.GetSize(); ++i)
        add("upnp", "genre", GetGenre(i)->c_str());
    for (int i = 0; i < m_AlbumArtUris.GetSize(); ++i) {
        AlbumArtUri *art = GetAlbumArt(i);
        CutUtf8ToBytes(art->m_Uri, kDidlMaxTextBytes);
        UXmlElementNode *e = add("upnp", "albumArtURI", art->m_Uri.c_str());
        if (e && art->m_ProfileID.GetSize() > 0 &&
            e->SetAttributeNs("dlna", "profileID", art->m_ProfileID.c_str()) != 0)
            ok = false;
    }
    if (m_strLongDescription.GetSize() > 0)
        add("upnp", "longDescription", m_strLongDescription.c_str());
    if (m_OriginalTrackNumber > 0)
        add("upnp", "originalTrackNumber", std::to_string(m_OriginalTrackNumber).c_str());
    for (int i = 0; i < m_Resources.GetSize(); ++i) {
        const MediaItemResource *res = GetResource(i);
        if (res->m_ProtocolInfo.GetSize() == 0)
            continue;
        // The null prefix leaves res without one, unlike the dc and upnp elements around it.
        UXmlElementNode *e = add(nullptr, "res", res->m_Uri.c_str());
        // A null element means that ok is already false, so going through the other resources
        // would achieve nothing.
        if (!e)
            break;
        // Testing ok first means that a later success cannot hide an earlier failure.
        if (res->m_Duration >= 0)
            ok = ok && e->SetAttribute("duration", DurationText(res->m_Duration).c_str()) == 0;
        if (res->m_Size != kDidlSizeAbsent)
            ok = ok && e->SetAttribute("size", std::to_string(res->m_Size).c_str()) == 0;
        const std::pair<const char *, const UString *> texts[] = {{"protection", &res->m_Protection},
                                                                  {"resolution", &res->m_Resolution},
                                                                  {"rotate", &res->m_Rotate}};
        for (const auto &[name, value] : texts) {
            if (value->GetSize() > 0)
                ok = ok && e->SetAttribute(name, value->c_str()) == 0;
        }
        if (res->m_strIfoFileUri.GetSize() > 0)
            ok = ok && e->SetAttributeNs("dlna", "ifoFileURI", "") == 0;
        ok = ok && e->SetAttribute("protocolInfo", res->m_ProtocolInfo.c_str()) == 0;
    }
    add("upnp", "class", TextOf(m_strClass));

    // The document is put together on the side and appended to out only when complete, so a
    // failure before that point leaves out unchanged.
    std::string document;
    if (ok) {
        UMemoryStream *stream = UMemoryStream::New(0);
        ok = stream != nullptr;
        if (ok) {
            {
                // The inner block ends the serializer's life before the stream is measured and
                // read.
                UXmlSerializer serializer(stream, 0, 0);
                serializer.Serialize(item);
            }
            uint64_t remaining = 0;
            stream->GetRemaining(&remaining);
            std::string text(static_cast<size_t>(remaining), '\0');
            int32_t got = 0;
            // Read takes a signed 32-bit count, so a longer text is refused. An empty stream skips
            // the read and leaves got at 0.
            ok = remaining < INT32_MAX &&
                 (remaining == 0 || stream->Read(text.data(), static_cast<int32_t>(remaining), &got) == 0);
            document.append(kDidlLiteHeader)
                .append(text, 0, static_cast<size_t>(got))
                .append(kDidlLiteTrailer);
        }
        delete stream;
    }
    delete item;
    if (!ok) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return out.Append(document.c_str());
}

// --------------------------------------------------------------- container

int MediaContainer::Clone(MediaObject **target)
{
    if (!target)
        return UPNP_E_GENERAL;
    *target = nullptr;
    auto *container = new (std::nothrow) MediaContainer();
    int rc = CloneAs(container, target);
    // After a failure CloneAs has already deleted the container, so its own fields may be set only
    // when rc is 0.
    if (rc == 0) {
        container->m_Searchable = m_Searchable;
        container->m_ChildCount = m_ChildCount;
    }
    return rc;
}

int MediaContainer::Reset()
{
    MediaObject::Reset();
    m_Searchable = 1;
    // -1 means that the number of children is not known, which ToDidl expresses by leaving the
    // attribute out.
    m_ChildCount = -1;
    return 0;
}

int MediaContainer::FromDidl(const UXmlElementNode *element, const char *baseUrl)
{
    Reset();
    if (!element)
        return UPNP_E_GENERAL;
    int rc = CheckTag(element, "container", "failed to lowercase tag");
    if (rc != 0)
        return rc;
    if (const UString *searchable = Attribute(element, "searchable"))
        m_Searchable = ReadFlag(*searchable);
    // A missing attribute leaves -1, but one that is present and unusable gives 0. "3000000000"
    // fits 32 unsigned bits yet exceeds INT32_MAX, so it is stored as 0 and later written as 0.
    if (const UString *childCount = Attribute(element, "childCount")) {
        uint32_t value = 0;
        m_ChildCount = StrToUInt32(TextOf(*childCount), value, true, nullptr) == 0 && value <= INT32_MAX
                           ? static_cast<int32_t>(value)
                           : 0;
    }
    // The base call does not reset the object, so the two values read above survive it.
    return MediaObject::FromDidl(element, baseUrl);
}

int MediaContainer::ToDidl(uint32_t mask, UString &out)
{
    std::string head("<container");
    AppendAttribute(head, "id", m_strObjectID.c_str());
    AppendAttribute(head, "parentID", m_strParentID.c_str());
    head.append(m_Restricted ? " restricted=\"1\"" : " restricted=\"0\"");
    if (mask & DIDL_PROP_SEARCHABLE)
        head.append(m_Searchable ? " searchable=\"1\"" : " searchable=\"0\"");
    // A count of 0 is known and is written; only -1 is held back. The restricted flag above is
    // written under any mask.
    if ((mask & DIDL_PROP_CHILD_COUNT) && m_ChildCount != -1)
        head.append(" childCount=\"").append(std::to_string(m_ChildCount)).append("\"");
    head.append(">");
    int rc = AppendToOutput(out, head);
    if (rc != 0)
        return rc;
    WriteBody(mask, out);
    return out.Append("</container>");
}

/*
 * Copies the texts of an upload request, derives the protocol info offered for the file, and
 * issues the two control-point requests that precede the transfer. The working order is
 * UploadFile, which fills m_strPinfo, then UpGetProtocolInfo, then UpCreateObject, which runs the
 * capability checks before it builds the item. The checks compare m_strPinfo with
 * m_strServerPinfo, so both have to be filled by then. They are not read-only: a match may cut the
 * profile from m_strPinfo, and the item built afterwards carries the cut text. Answers go to the
 * listener the caller passes in.
 */
#include "upload/uploaderbase.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uptrarray.h"
#include "platform_dependence/posix/mfile.h"
#include "runtime/mmemory.h"
#include "upload/uploaderpost.h"
#include "upload/uploadmanager.h"
#include "upnp/description/device.h"
#include "upnp/servercontrollerdelegate.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/mediaitem.h"

namespace
{

// The pieces of a text at a separator (trimmed, as the control point splits
// them), deleted with the holder.
class Pieces
{
public:
    Pieces(const char *text, char separator)
    {
        ok = ServerControllerDelegate::SplitString(text, separator, list) == 0;
    }
    // Runs after a failed split too, so pieces added before the failure are freed although Count()
    // reports 0 for them.
    ~Pieces()
    {
        for (int32_t i = list.GetSize() - 1; i >= 0; --i)
            delete static_cast<UString *>(list.GetAt(i));
    }
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;

    // A failed split counts as no pieces, so callers test the count alone and need no separate
    // error path. At() has no range check of its own; test Count() first.
    int32_t Count() const { return ok ? list.GetSize() : 0; }
    const UString *At(int32_t i) const { return static_cast<const UString *>(list.GetAt(i)); }

private:
    UPtrArray list;
    bool ok = false;
};

bool HasPrefixIgnoringCase(const char *text, const char *prefix)
{
    // Compares only as many characters as the prefix has: "Audio/mpeg" matches "audio". A null
    // text matches nothing.
    return text && ::strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool Contains(const UString &text, const char *pattern)
{
    // Find gives an index, so 0 is a hit at the very start and only a negative result means
    // absent.
    return text.Find(pattern, 0, false) >= 0;
}

ServerControllerDelegate *MscpOf(const CUploadManager *manager)
{
    return manager ? manager->GetMscp() : nullptr;
}

} // namespace

CUploaderBase::~CUploaderBase()
{
    // The uploader owns its transfer; whoever deletes m_pUploaderPost earlier must null it, or it
    // is deleted twice here.
    delete m_pUploaderPost;
    m_pUploaderPost = nullptr;
}

int32_t CUploaderBase::UploadFile(const char *serverUdn, const char *parentId, const char *filePath,
                                  const char *title)
{
    // The idle, finished and failed states (0 to 2) accept a new request; from UP_FSM_STATE_0 (3)
    // on an upload is under way, and its texts must not be overwritten.
    if (GetState() >= UP_FSM_STATE_0)
        return UPNP_E_GENERAL;
    if (!serverUdn || !parentId || !filePath || !title)
        return UPNP_E_MISSING_ARGUMENT;
    const struct {
        UString *field;
        const char *text;
        const char *failure;
    } copies[] = {
        {&m_strDmsId, serverUdn, "m_strDmsId.Construct failed\n"},
        {&m_strParentId, parentId, "m_strParentId.Construct failed\n"},
        {&m_strFilePath, filePath, "m_strFilePath.Construct failed\n"},
        {&m_strTitle, title, "m_strTitle.Construct failed\n"},
    };
    // The fields are replaced one after another, so a failure midway leaves the earlier ones
    // already holding the new request. The state is not touched, neither here nor on success;
    // moving it on is left to the caller.
    for (const auto &copy : copies) {
        if (copy.field->Construct(copy.text) != 0) {
            UPNP_LOG_DEBUG("%s", copy.failure);
            UPNP_LOG_ERROR("LEAVE CUploaderBase::UploadFile");
            return UPNP_E_GENERAL;
        }
    }
    if (PreparePinfo(filePath) != 0) {
        UPNP_LOG_DEBUG("Get UpPinfo failed\n");
        UPNP_LOG_ERROR("LEAVE CUploaderBase::UploadFile");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Builds m_strPinfo from the file's full protocol info, keeping the first three fields and cutting
// the fourth down to the profile and the conversion flag. For example
// "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0" becomes
// "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_CI=0".
int32_t CUploaderBase::PreparePinfo(const char *filePath)
{
    char *text = GetProtInfo(filePath, 0);
    if (!text) {
        UPNP_LOG_DEBUG("MediaItem::GetProtInfo failed\n");
        return UPNP_E_GENERAL;
    }
    int32_t rc = UPNP_E_GENERAL;
    {
        Pieces pieces(text, ':');
        if (pieces.Count() < 4) {
            UPNP_LOG_ERROR("preparepinfo:  pinfo not have  four segments");
        } else {
            std::string out;
            for (int32_t i = 0; i < 3; ++i)
                out.append(TextOf(pieces.At(i))).append(":");
            const UString &fourth = *pieces.At(3);
            const std::string field = TextOf(fourth);
            const int32_t profile = fourth.Find("DLNA.ORG_PN", 0, false);
            if (profile < 0) {
                // No profile: the server is told nothing it could refuse.
                out.append("*");
            } else {
                // The cut is at the first ';' after the profile name; without one the profile is
                // the last parameter and the whole field is kept.
                const int32_t end = fourth.FindCharFrom(';', profile);
                out.append(end < 0 ? field : field.substr(0, static_cast<size_t>(end)));
                const int32_t ci = fourth.Find(";DLNA.ORG_CI", 0, false);
                if (ci > 0) {
                    // The search starts one past ci because ci itself points at the ';' that opens
                    // this parameter. That ';' is kept in the output as the separator from the
                    // profile.
                    const int32_t ciEnd = fourth.FindCharFrom(';', ci + 1);
                    out.append(ciEnd < 0
                                   ? field.substr(static_cast<size_t>(ci))
                                   : field.substr(static_cast<size_t>(ci), static_cast<size_t>(ciEnd - ci)));
                }
            }
            rc = m_strPinfo.Construct(out.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
            if (rc != 0)
                UPNP_LOG_DEBUG("Construct  strPro failed\n");
        }
    }
    // GetProtInfo's text belongs to this method and comes from the MMem allocator, so it goes back
    // there, not to delete. Failures inside the block set rc instead of returning, so that this
    // line is reached.
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, text);
    return rc;
}

int32_t CUploaderBase::ReviseProtocol(const char *protocolInfo)
{
    // Working on a copy lets the argument be m_strPinfo's own text, which is overwritten below.
    UString copy;
    if (copy.Construct(protocolInfo) != 0) {
        UPNP_LOG_DEBUG("ReviseProtocol: strInitPinfo Construct fail!!");
        return UPNP_E_GENERAL;
    }
    const int32_t colon = copy.ReverseFindChar(':', 0, false);
    if (colon <= 0)
        return UPNP_E_GENERAL;
    // The length colon + 1 keeps the colon itself. In "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3" the
    // last colon is at 21, so 22 characters stay and the result is "http-get:*:audio/mpeg:*".
    if (m_strPinfo.ConstructN(TextOf(copy), colon + 1) != 0) {
        UPNP_LOG_DEBUG("ReviseProtocol: m_strPinfo Construct fail!!");
        return UPNP_E_GENERAL;
    }
    if (m_strPinfo.Append("*") != 0) {
        UPNP_LOG_DEBUG("ReviseProtocol: Append fail!!");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Decides by which side names a profile: both, the profiles must be equal; the server alone, no
// match; the file alone, equal MIME types match and the profile is cut; neither, the MIME types
// decide. The first two fields, protocol and network, are not compared. A null text or fewer than
// four fields is no match.
int32_t CUploaderBase::MatchAndReviseProtocol(const char *serverEntry, const char *ownPinfo)
{
    if (!serverEntry || !ownPinfo)
        return 0;
    Pieces server(serverEntry, ':');
    Pieces own(ownPinfo, ':');
    if (server.Count() < 4 || own.Count() < 4)
        return 0;
    const bool mimeEqual = std::strcmp(TextOf(server.At(2)), TextOf(own.At(2))) == 0;
    const bool serverPn = Contains(*server.At(3), "DLNA.ORG_PN");
    const bool ownPn = Contains(*own.At(3), "DLNA.ORG_PN");
    if (serverPn && ownPn) {
        // Both name a profile: the profiles decide, not the MIME types.
        Pieces serverParams(TextOf(server.At(3)), ';');
        Pieces ownParams(TextOf(own.At(3)), ';');
        if (serverParams.Count() < 1 || ownParams.Count() < 1)
            return 0;
        // Only the first parameter of each fourth field is compared, as a whole and with case:
        // "DLNA.ORG_PN=MP3" against "DLNA.ORG_PN=MP3", whatever flags follow.
        return std::strcmp(TextOf(serverParams.At(0)), TextOf(ownParams.At(0))) == 0 ? 1 : 0;
    }
    if (serverPn)
        return 0;
    if (ownPn) {
        // The server takes the MIME type without a profile: the file's
        // profile is dropped.
        if (!mimeEqual)
            return 0;
        return ReviseProtocol(ownPinfo) == 0 ? 1 : 0;
    }
    return mimeEqual ? 1 : 0;
}

// The first matching entry wins, so the server's order matters. If "http-get:*:audio/mpeg:*"
// stands before an entry with the file's exact profile, the match is made there and the profile is
// dropped.
int32_t CUploaderBase::ProtocolInfoCapabilityCheck(const char *serverList, const char *)
{
    Pieces entries(serverList, ',');
    for (int32_t i = 0; i < entries.Count(); ++i) {
        // A copy: a match may revise m_strPinfo while it is being compared.
        UString own;
        if (own.Assign(m_strPinfo) != 0)
            return UPNP_E_GENERAL;
        if (MatchAndReviseProtocol(TextOf(entries.At(i)), TextOf(own)) == 1)
            return 0;
    }
    return UPNP_E_GENERAL;
}

int32_t CUploaderBase::DeviceCapabilityCheck(const char *serverUdn, const char *filePath)
{
    ServerControllerDelegate *mscp = MscpOf(m_pUploadManager);
    if (!mscp) {
        UPNP_LOG_DEBUG("m_pUploadManager->GetMscp fail\n");
        return UPNP_E_GENERAL;
    }
    DeviceData *device = nullptr;
    if (mscp->FindDevice(serverUdn, &device) != 0 || !device) {
        UPNP_LOG_DEBUG("pServerController->FindDevice fail\n");
        return UPNP_E_GENERAL;
    }
    const char *mime = MediaItem::GetMimeType(filePath);
    if (!mime) {
        UPNP_LOG_DEBUG("MediaItem::GetMimeType fail\n");
        return UPNP_E_GENERAL;
    }
    // The file's kind, taken from its MIME type, selects the capability the device must announce.
    // Other kinds are refused before the server's protocol list is looked at.
    const char *capability = nullptr;
    if (HasPrefixIgnoringCase(mime, "audio"))
        capability = "audio-upload";
    else if (HasPrefixIgnoringCase(mime, "video"))
        capability = "av-upload";
    else if (HasPrefixIgnoringCase(mime, "image"))
        capability = "image-upload";
    else
        return UPNP_E_PEER_CAPABILITY;
    if (!Contains(device->GetDlnaCapabilities(), capability))
        return UPNP_E_GENERAL;
    // Any failure of the list check, a failed copy included, is reported as the server not taking
    // the file.
    if (ProtocolInfoCapabilityCheck(TextOf(m_strServerPinfo), filePath) != 0)
        return UPNP_E_PEER_CAPABILITY;
    return 0;
}

int32_t CUploaderBase::ObjectCapabilityCheck(const char *parentId, const char *)
{
    // Uploads go only to the server's any-container; the server chooses
    // where the item lands.
    UString parent;
    if (parent.Construct(parentId) != 0)
        return UPNP_E_GENERAL;
    // An exact, case-sensitive comparison: a real container id is refused even if the server has
    // it.
    return std::strcmp(TextOf(parent), kAnyContainer) == 0 ? 0 : UPNP_E_NOT_SUPPORTED;
}

// The device check comes first and may already have revised m_strPinfo when the container is then
// refused.
int32_t CUploaderBase::UpCapabilityCheck(const char *serverUdn, const char *parentId, const char *filePath)
{
    int32_t rc = DeviceCapabilityCheck(serverUdn, filePath);
    if (rc != 0)
        return rc;
    return ObjectCapabilityCheck(parentId, filePath);
}

// Builds the item from m_strPinfo and m_strFilePath as well as the arguments, so UploadFile must
// have filled those and the capability check must have run. The caller gets a complete item or
// null, never a partial one.
MediaItem *CUploaderBase::PrepareCreateObjectParam(const char *, const char *parentId, const char *title,
                                                   const char *filePath)
{
    auto *item = new (std::nothrow) MediaItem();
    if (!item) {
        UPNP_LOG_DEBUG("new MediaItem failed\n");
        return nullptr;
    }
    // Deletes the item alone. A resource not yet added to it is still separate, so the failing
    // paths below delete that themselves first.
    auto fail = [item](const char *text) -> MediaItem * {
        UPNP_LOG_DEBUG("%s", text);
        delete item;
        return nullptr;
    };
    const char *mime = MediaItem::GetMimeType(filePath);
    if (!mime)
        return fail("GetMimeType failed\n");
    // The plain class covers MIME types outside the three kinds; UpCreateObject does not get here
    // with one, since the device check refuses them.
    const char *itemClass = "object.item";
    if (HasPrefixIgnoringCase(mime, "audio"))
        itemClass = "object.item.audioItem";
    else if (HasPrefixIgnoringCase(mime, "video"))
        itemClass = "object.item.videoItem";
    else if (HasPrefixIgnoringCase(mime, "image"))
        itemClass = "object.item.imageItem";
    if (item->m_strClass.Construct(itemClass) != 0)
        return fail("new MediaItem failed\n");
    item->m_Restricted = 0;
    if (item->m_strTitle.Construct(title) != 0)
        return fail("construct m_strTitle failed\n");
    if (item->m_strObjectID.Construct("") != 0)
        return fail("construct m_strObjectID failed\n");
    if (item->m_strParentID.Append(parentId) != 0)
        return fail("Append  m_strParentID failed\n");
    auto *resource = new (std::nothrow) MediaItemResource();
    if (!resource)
        return fail("new MediaItemResource failed\n");
    if (resource->m_ProtocolInfo.Assign(m_strPinfo) != 0) {
        delete resource;
        return fail("new MediaItemResource failed\n");
    }
    // These two profiles may have an .ifo file beside the video. Its path is the file's path with
    // the extension replaced, "/v/film.mpg" giving "/v/film.ifo"; a path without a dot just gets
    // ".ifo" appended.
    if (resource->m_ProtocolInfo.Find("MPEG_PS_NTSC", 0, false) > 0 ||
        resource->m_ProtocolInfo.Find("MPEG_PS_PAL", 0, false) > 0) {
        const int32_t dot = m_strFilePath.ReverseFindChar('.', 0, false);
        const int32_t stem = dot > 0 ? dot : m_strFilePath.GetSize();
        if (m_strIfoFilePath.ConstructN(TextOf(m_strFilePath), stem) != 0 ||
            m_strIfoFilePath.Append(".ifo") != 0) {
            delete resource;
            return fail("Construct  m_strIfoFilePath failed \n");
        }
        if (MFileExists(TextOf(m_strIfoFilePath))) {
            // An empty dlna:ifoFileURI asks the server for a second import URI.
            if (resource->m_strIfoFileUri.Append(" ") != 0) {
                delete resource;
                return fail("Append  m_strIfoFileUri failed \n");
            }
            m_bIfoPending = 1;
        }
    }
    if (item->m_Resources.Add(resource) != 0) {
        delete resource;
        return fail(" pItem->m_Resources.Add failed \n");
    }
    return item;
}

int32_t CUploaderBase::UpCreateObject(const char *serverUdn, const char *parentId, const char *title,
                                      const char *filePath, int32_t cookie, CActionResponseListener *listener)
{
    int32_t rc = UpCapabilityCheck(serverUdn, parentId, filePath);
    if (rc != 0)
        return rc;
    ServerControllerDelegate *mscp = MscpOf(m_pUploadManager);
    if (!mscp)
        return UPNP_E_GENERAL;
    // Must follow the capability check, which settles the protocol info the item is built with.
    MediaItem *item = PrepareCreateObjectParam(serverUdn, parentId, title, filePath);
    if (!item) {
        UPNP_LOG_DEBUG("PrePareCreateObjectParam failed \n");
        return UPNP_E_GENERAL;
    }
    uint32_t handle = 0;
    rc = mscp->CreateObject(serverUdn, parentId, item, cookie, &handle, listener);
    // The item is needed for the call alone and is deleted whether or not the request was
    // accepted; rc tells the caller which.
    delete item;
    return rc;
}

int32_t CUploaderBase::UpGetProtocolInfo(const char *serverUdn, int32_t cookie,
                                         CActionResponseListener *listener)
{
    ServerControllerDelegate *mscp = MscpOf(m_pUploadManager);
    if (!mscp)
        return UPNP_E_GENERAL;
    // The control point fills in a handle that is not kept, so the cookie is what the caller has
    // to tell its answers apart.
    uint32_t handle = 0;
    return mscp->GetProtocolInfo(serverUdn, cookie, &handle, listener);
}

void CUploaderBase::FailAwaitedAnswer()
{
    // Acts in the two states that wait for the control point. An upload whose answer has already
    // come, or whose POST is running, no longer depends on it and carries on.
    if (GetState() != UP_FSM_STATE_GETPINFO && GetState() != UP_FSM_STATE_CREATEOBJECT)
        return;
    m_bIfoPending = 0;
    SetState(UPLOADER_STATE_FAIL);
}

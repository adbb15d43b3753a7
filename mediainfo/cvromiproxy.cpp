/*
 * Implements the table of operations behind the media information interface, from creating a proxy
 * to reading details and a thumbnail of an opened file. vroMICreate starts the imaging side and
 * hands out a proxy; miOpen returns null until that has happened, and otherwise a handle that
 * carries the parsed fields, the decoder lists and, later, a captured frame. miGetMediaInfo fills
 * structures that the caller gives back through miFreeMediaInfo, and miClose ends the handle. The
 * initialised flag is shared by all proxies in the process.
 */
#include "cvromiproxy.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>

#include "detailsreader.h"
#include "imaging/imaging.h"
#include "kellibhelper.h"
#include "textconv.h"
#include "thumbnailwriter.h"

namespace
{

bool g_initialised = false;
std::string g_settingsFolder; // empty: the module's own folder

bool isVideoContainer(int32_t c)
{
    // The range test relies on the numbering of the container constants, so a kind without video
    // must not be numbered between MPEG-TS and Ogg.
    return (c >= MI_CONTAINER_MPEGTS && c <= MI_CONTAINER_OGG) || c == MI_CONTAINER_WTV;
}

MIResult copyLists(const MIDecoderLists *in, DecoderLists *out)
{
    // A list with no items or a null pointer leaves its target as it was, and a failed allocation
    // keeps the lists copied before it.
    auto copy = [](int32_t count, const MIGuid *items, std::vector<MIGuid> *to) {
        if (count > 0 && items)
            to->assign(items, items + count);
    };
    try {
        copy(in->exclusiveCount, in->exclusive, &out->exclusive);
        copy(in->preferredCount, in->preferred, &out->preferred);
        copy(in->subordinateCount, in->subordinate, &out->subordinate);
    } catch (const std::bad_alloc &) {
        return MI_E_OUTOFMEMORY;
    }
    return MI_OK;
}

// Thumbnail step; `container` from the file's own fields.
MIResult thumbnailStep(MIHandleRec *h, MIThumbnail *t)
{
    const int32_t container = containerCode(*h->info, h->path);
    const bool mpegVideo = textContains(h->info->field(MI_KIND_GENERAL, 0, 49), "MPEG Video");
    if (isVideoContainer(container) || (container == MI_CONTAINER_ELEMENTARY && mpegVideo)) {
        // The context stays in the handle, so later requests encode the same frame without calling
        // grabFrame again. It holds its own copy of the decoder lists; lists set after a frame was
        // kept do not change that frame.
        if (!h->context) {
            auto ctx = std::make_unique<MIGraphContext>();
            if (h->lists)
                ctx->lists = std::make_unique<DecoderLists>(*h->lists);
            grabFrame(ctx.get(), h->path, container, mpegVideo);
            if (!ctx->dib && ctx->frame.empty()) {
                // Music in a movie container (M4A, Ogg) has no frame to take;
                // its embedded picture is its thumbnail, as for MP3.
                if (textContains(h->info->field(MI_KIND_GENERAL, 0, 264), "Yes"))
                    return KellibHelper::coverThumbnail(*h->info, t);
                return MI_E_FAIL; // no context kept: the next request tries again
            }
            h->context = std::move(ctx);
        }
        return encodeVideoFrame(*h->context, t);
    }
    if (container == MI_CONTAINER_ELEMENTARY)
        return KellibHelper::coverThumbnail(*h->info, t);
    if (container == MI_CONTAINER_IMAGE) {
        int32_t w = 0, hgt = 0;
        if (!imageSize(*h->info, h->path, &w, &hgt))
            return MI_E_FAIL;
        return KellibHelper::stillThumbnail(h->path, w, hgt, t);
    }
    // FLAC and the like: the embedded picture when there is one (MI_S_FALSE
    // without).
    return KellibHelper::coverThumbnail(*h->info, t);
}

// ------------------------------------------------------------ the operations

MIHANDLE miOpen(IVroMediaInfo *, const char16_t *path)
{
    if (!path || !g_initialised)
        return nullptr;
    try {
        auto h = std::make_unique<MIHandleRec>();
        h->path16 = path;
        h->path = utf32ToUtf8(utf16ToUtf32(path));
        h->info = MediaInfoFile::open(h->path);
        if (!h->info)
            return nullptr;
        // A missing or rejected settings file leaves the lists empty.
        DecoderLists fromFile;
        readCodecSettingsFile(vroMISettingsFolder(), &fromFile);
        if (!fromFile.empty())
            h->lists = std::make_unique<DecoderLists>(std::move(fromFile));
        // Ownership passes to the caller here, who must end it with miClose; before this point the
        // unique_ptr frees the handle on an early return or exception.
        return h.release();
    } catch (...) {
        return nullptr;
    }
}

MIResult miGetMediaInfo(IVroMediaInfo *, MIHANDLE h, MIMediaDetails *details, MIThumbnail *thumbnail,
                        uint32_t)
{
    if (!h)
        return MI_E_POINTER;
    if (h->path.empty() || (!details && !thumbnail))
        return MI_E_POINTER;
    if (!h->info)
        return MI_E_FAIL;
    try {
        MIResult rc = MI_OK;
        if (details) {
            if (isBluRayPcmPath(h->path)) {
                rc = readBluRayPcm(h->path, details);
                if (rc < 0)
                    return rc;
            } else {
                // Whatever fillDetails allocated before failing stays in the structure, so the
                // caller still has to pass it to miFreeMediaInfo.
                rc = fillDetails(*h->info, h->path, details);
                if (rc < 0)
                    return rc;
                if (details->container == MI_CONTAINER_UNKNOWN)
                    return MI_E_NODATA;
            }
        }
        if (thumbnail) {
            rc = thumbnailStep(h, thumbnail);
            // With details delivered, a failed thumbnail becomes a code that says so; asked for
            // alone, it keeps its error.
            if (details && rc < 0)
                rc = MI_S_NOTHUMBNAIL;
        }
        return rc;
    } catch (...) {
        return MI_E_EXCEPTION;
    }
}

MIResult miFreeMediaInfo(IVroMediaInfo *, MIHANDLE h, MIMediaDetails *details, MIThumbnail *thumbnail)
{
    if (!h)
        return MI_E_POINTER;
    if (details)
        freeDetails(details);
    if (thumbnail) {
        // The data is released with free, so whatever fills a thumbnail must allocate it with
        // malloc or its kin. Clearing the fields makes a second call harmless.
        std::free(thumbnail->data);
        thumbnail->data = nullptr;
        thumbnail->size = 0;
    }
    return MI_OK;
}

MIResult miReserved(IVroMediaInfo *, uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    return a ? MI_E_NOTIMPL : MI_E_POINTER;
}

MIResult miSetParam(IVroMediaInfo *, MIHANDLE h, int32_t type, void *data, uintptr_t)
{
    if (!h)
        return MI_E_POINTER;
    if (type != MI_PARAM_DECODER_LISTS || !data)
        return MI_E_NOTIMPL;
    const auto *in = static_cast<const MIDecoderLists *>(data);
    auto empty = [](int32_t count, const MIGuid *items) { return count <= 0 || !items; };
    // Three empty lists are refused before anything is touched, so the lists already in the
    // handle, such as those from the settings file, stay in force.
    if (empty(in->exclusiveCount, in->exclusive) && empty(in->preferredCount, in->preferred) &&
        empty(in->subordinateCount, in->subordinate))
        return MI_E_NODATA;
    auto lists = std::unique_ptr<DecoderLists>(new (std::nothrow) DecoderLists);
    if (!lists)
        return MI_E_OUTOFMEMORY;
    const MIResult rc = copyLists(in, lists.get());
    h->lists = std::move(lists); // what was copied so far stays
    return rc;
}

MIResult miClose(IVroMediaInfo *, MIHANDLE h)
{
    if (!h)
        return MI_E_POINTER;
    delete h;
    return MI_OK;
}

MIResult miRelease(IVroMediaInfo *self)
{
    // The flag makes later Open calls on any proxy fail until CreateVroMI runs again.
    if (g_initialised) {
        releaseImagingLibraries();
        g_initialised = false;
    }
    // The cast gives delete the type that vroMICreate allocated.
    delete static_cast<CVroMIProxy *>(self);
    return MI_OK;
}

const IVroMediaInfoVtbl kTable = {miOpen,     miGetMediaInfo, miFreeMediaInfo, miReserved,
                                  miSetParam, miClose,        miRelease};

} // namespace

CVroMIProxy::CVroMIProxy()
{
    vtbl = &kTable;
}

bool vroMILibrariesInitialised()
{
    return g_initialised;
}

std::string vroMISettingsFolder()
{
    if (!g_settingsFolder.empty())
        return g_settingsFolder;
    Dl_info info{};
    // The address of a function in this code lets dladdr name the module that contains it:
    // "/opt/app/libmi.so" gives "/opt/app", and a name without a slash gives ".".
    if (dladdr(reinterpret_cast<void *>(&vroMICreate), &info) == 0 || !info.dli_fname)
        return ".";
    std::string file = info.dli_fname;
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

void setVroMISettingsFolder(const std::string &folder)
{
    g_settingsFolder = folder;
}

MIResult vroMICreate(IVroMediaInfo **out)
{
    if (!out)
        return MI_OK;
    if (!g_initialised) {
        initImagingLibraries(); // its result is ignored, as start-up does
        // The flag is set before the proxy is allocated, so a failed allocation leaves it set and
        // the next call does not start the libraries again.
        g_initialised = true;
    }
    auto *proxy = new (std::nothrow) CVroMIProxy;
    *out = proxy;
    return proxy ? MI_OK : MI_E_OUTOFMEMORY;
}

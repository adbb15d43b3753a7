/*
 * Builds the embedded server's identity and puts remote requests before the host for a verdict.
 * Create derives the machine's UDN, constructs the server with it and runs Setup, which lays the
 * host's settings over the defaults, adds the icons and keeps a private copy of the callback
 * table. OnBrowseRequest later reads that copy, so the host's own table need not outlive Setup,
 * though whatever pUserData points to must stay usable for the callback.
 */
#include "upnp/devices/eqo/eqoserver.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"
#include "upnp/controlpoint/controlpoint.h"

#ifndef VELTO_MAKER_URL
#error "VELTO_MAKER_URL comes from the build (cmake/VeltoOptions.cmake)"
#endif

namespace
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// FNV-1a, 64 bits: stable across builds and machines, which is all the UDN
// needs of it (the id is not secret, only unique per machine).
uint64_t Fnv1a(const std::string &text)
{
    uint64_t h = 1469598103934665603ull;
    // The unsigned char keeps bytes above 127 from being sign-extended before the XOR, so
    // platforms with signed and unsigned plain char agree. The multiplication wraps modulo 2^64.
    // Changing a constant or the order of the two steps would give installations a new UDN.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string MachineIdentity(const char *idFile)
{
    std::string id;
    if (idFile) {
        std::ifstream in(idFile);
        std::getline(in, id);
    }
    // getline has already dropped the newline; trimming the rest keeps a CRLF file from hashing
    // differently from an LF one. A file that cannot be opened, or whose first line is blank,
    // leaves id empty and falls through to the host name.
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\r'))
        id.pop_back();
    if (!id.empty())
        return id;
    // One byte of the zeroed buffer is held back, so the name stays terminated even if gethostname
    // cuts it short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0])
        return std::string("host:") + host;
    return "velto";
}

// Missing text is replaced before copying, so a null return can only mean that the allocation
// failed. OnBrowseRequest relies on this when it checks its three copies.
char *CopyForHost(const UString &text)
{
    const char *source = text.c_str() ? text.c_str() : "";
    size_t n = std::strlen(source);
    auto *copy = static_cast<char *>(MMemAlloc(kHeap, n + 1));
    if (copy)
        std::memcpy(copy, source, n + 1);
    return copy;
}

} // namespace

int32_t EqoServer::MachineUdn(const char *idFile, UString &udn)
{
    // The mask keeps 48 bits, at most twelve hex digits, and shorter values are padded: 0xabc
    // becomes 000000000abc. With the terminator that fills 13 of the 16 bytes.
    char tail[16];
    std::snprintf(tail, sizeof tail, "%012llx",
                  static_cast<unsigned long long>(Fnv1a(MachineIdentity(idFile)) & 0xffffffffffffull));
    std::string text = std::string(CtrlPoint::kVendorUuidPrefix) + "-" + tail;
    return udn.Construct(text.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
}

EqoServer::EqoServer(const char *udn, uint16_t port, int32_t flag)
    : ServerDelegate(kDefaultFriendlyName, udn, port, flag)
{
}

EqoServer::~EqoServer()
{
    // Stop runs while the callback table still exists, because OnBrowseRequest reads it.
    Stop();
    delete callbacks;
}

EqoServer *EqoServer::Create(const DmsCallbackTable *callbackTable, const DmsSettings *settings,
                             uint16_t port, int32_t flag)
{
    if (!callbackTable || !settings)
        return nullptr;
    UString udn;
    if (MachineUdn(kMachineIdPath, udn) != 0)
        return nullptr;
    auto *server = new (std::nothrow) EqoServer(TextOf(udn), port, flag);
    if (server && server->Setup(callbackTable, settings) != 0) {
        delete server;
        return nullptr;
    }
    return server;
}

int32_t EqoServer::Setup(const DmsCallbackTable *callbackTable, const DmsSettings *settings)
{
    if (!settings)
        return UPNP_E_GENERAL;
    // The serial number follows the UDN unless the host names both.
    const char *udnText = settings->szUDN ? settings->szUDN : TextOf(udn);
    std::string serial = std::string("{") + udnText + "}";
    struct Field {
        const char *given;
        UString *target;
        const char *fallback;
    } fields[] = {
        {settings->szUDN, &udn, nullptr},
        {settings->szFriendlyName, &friendlyName, nullptr},
        {settings->szManufacturer, &manufacturer, kDefaultManufacturer},
        {settings->szManufacturerURL, &manufacturerUrl, VELTO_MAKER_URL},
        {settings->szModelName, &modelName, kDefaultModelName},
        {settings->szModelDescription, &modelDescription, kDefaultModelName},
        {settings->szModelNumber, &modelNumber, kDefaultModelNumber},
        {settings->szModelURL, &modelUrl, VELTO_MAKER_URL},
        {settings->szSerialNumber, &serialNumber, serial.c_str()},
    };
    // A null fallback leaves the target as the constructor set it. The loop ends at the first
    // failed Construct, with earlier fields already changed; Create then discards the whole
    // server.
    for (const Field &f : fields) {
        const char *text = f.given ? f.given : f.fallback;
        if (text && f.target->Construct(text) != 0) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
    }
    const uint8_t iconCount = static_cast<uint8_t>(settings->nIconCount & 0xff);
    for (uint8_t i = 0; settings->ppIcons && i < iconCount; ++i) {
        const YRGUPNP_DeviceIcon *icon = settings->ppIcons[i];
        if (!icon || !icon->szUrl)
            continue;
        AddIcon(icon->szUrl, static_cast<int32_t>(icon->nWidth), static_cast<int32_t>(icon->nHeight),
                static_cast<int32_t>(icon->nDepth));
    }
    if (callbackTable) {
        if (!callbacks)
            callbacks = new (std::nothrow) DmsCallbackTable();
        if (!callbacks) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
        *callbacks = *callbackTable;
        // Registers as master only when the host supplied an approval callback, since
        // OnBrowseRequest can do nothing but fail without one.
        if (callbacks->OnBrowseRequest)
            SetMaster(this);
    }
    return 0;
}

int32_t EqoServer::OnBrowseRequest(const BrowseRequest &request, BrowseRequestResp &response)
{
    if (!callbacks || !callbacks->OnBrowseRequest)
        return UPNP_E_GENERAL;
    auto *info = static_cast<DmsBrowseRequestInfo *>(MMemAlloc(kHeap, sizeof(DmsBrowseRequestInfo)));
    if (!info) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    std::memset(info, 0, sizeof *info);
    info->nHandle = request.handle;
    info->nTimeoutMs = request.timeoutMs;
    info->szRemoteAddr = CopyForHost(request.remoteAddress);
    info->szObjectId = CopyForHost(request.objectId);
    info->szPincode = CopyForHost(request.pincode);
    int32_t rc = 0;
    if (!info->szRemoteAddr || !info->szObjectId || !info->szPincode) {
        UPNP_LOG_ERROR("general error");
        rc = UPNP_E_GENERAL;
    } else {
        void *answer = nullptr;
        auto callback = reinterpret_cast<YRGUPNP_DmsBrowseRequestCallback>(callbacks->OnBrowseRequest);
        // The host may leave answer null, and response.verdict then keeps the value it came with.
        // Otherwise answer must point to at least four bytes from the default memory context: the
        // verdict is read from its start and the block is freed here.
        callback(info, &answer, callbacks->pUserData);
        if (answer) {
            int32_t verdict = 0;
            std::memcpy(&verdict, answer, sizeof verdict);
            response.verdict = verdict;
            MMemFree(kHeap, answer);
        }
    }
    MMemFree(kHeap, info->szRemoteAddr);
    MMemFree(kHeap, info->szObjectId);
    MMemFree(kHeap, info->szPincode);
    MMemFree(kHeap, info);
    return rc;
}

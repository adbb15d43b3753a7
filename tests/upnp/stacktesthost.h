// The host side of the stack-component suites: the stack is created the way
// the program creates it, as a component of the runtime's context through
// the library's one export, and driven through its function table only.
#ifndef VELTO_TESTS_UPNP_STACKTESTHOST_H
#define VELTO_TESTS_UPNP_STACKTESTHOST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/componentcontext.h"
#include "upnphostrecords.h"

namespace stacktest
{

// A context with the stack registered, and one component made from it.
class Host
{
public:
    explicit Host(MemoryContext pool = nullptr)
    {
        EXPECT_EQ(ORX_ContextCreate(nullptr, &context), 0u);
        if (pool) {
            EXPECT_EQ(ORX_SetProperty(context, ORX_PROP_MEMORY_CONTEXT, &pool, sizeof pool), 0u);
        }
        EXPECT_EQ(
            ORX_RegisterComponent(context, UPNP_COMPONENT_TYPE_ID, 0, 0, 0, YRGUPNP_CreateUpnpComponent), 0u);
        void *made = nullptr;
        EXPECT_EQ(ORX_CreateComponent(context, UPNP_COMPONENT_TYPE_ID, &made), 0u);
        component = static_cast<UpnpComponent *>(made);
    }
    ~Host()
    {
        if (component)
            Destroy();
        ORX_ContextDestroy(context);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const UpnpFuncTable &F() const { return *component->pFuncTable; }
    UpnpComponent *C() const { return component; }
    ComponentContext *Context() const { return context; }

    int32_t Destroy()
    {
        int32_t r = component->pFuncTable->DOZUZA_DestroyStack(component);
        component = nullptr;
        return r;
    }

private:
    ComponentContext *context = nullptr;
    UpnpComponent *component = nullptr;
};

// The program's parameter block: manual or automatic addresses, silent.
inline StackInitParams Params(int autoMonitor = 0, const char *address = nullptr, uint16_t basePort = 8564,
                              intptr_t logLevel = 6)
{
    StackInitParams p{};
    p.bEnableMrcp = 1;
    p.bEnableMscp = 1;
    p.bEnableDms = 0;
    p.bEnableUploader = 1;
    p.nReserved2 = 1;
    p.bAutoMonitorNetIf = autoMonitor;
    p.szIpAddr = address;
    p.nBasePort = basePort;
    p.nLogLevel = logLevel;
    return p;
}

// The working addresses of slot 60, joined with ",", freed.
inline std::string WorkingAddresses(UpnpComponent *c)
{
    YRGUPNP_IpAddrNode *first = reinterpret_cast<YRGUPNP_IpAddrNode *>(1);
    if (c->pFuncTable->DOZUZA_GetWorkingIpAddrs(c, &first) != 0)
        return "(failed)";
    std::string out;
    while (first) {
        YRGUPNP_IpAddrNode *next = first->pNext;
        out += (out.empty() ? "" : ",") + std::string(first->szIpAddr);
        std::free(first->szIpAddr);
        std::free(first);
        first = next;
    }
    return out;
}

// What the host does with a PresentItem of slot 64: free every block with
// the C heap's free.
inline void FreeHostItem(PresentItem *item)
{
    if (!item)
        return;
    if (PresentItemDetails *d = item->pDetails) {
        for (char *t : {d->szCreator, d->szDate, d->szAlbum, d->szGenre, d->szArtist})
            std::free(t);
        for (uintptr_t i = 0; i < d->nResCount; ++i) {
            PresentResource *r = d->ppRes[i];
            for (char *t : {r->szUri, r->szImportUri, r->szProtocolInfo, r->szProtection, r->szResolution})
                std::free(t);
            std::free(r);
        }
        std::free(d->ppRes);
        for (uintptr_t i = 0; i < d->nAlbumArtCount; ++i) {
            std::free(d->ppAlbumArt[i]->szUri);
            std::free(d->ppAlbumArt[i]);
        }
        std::free(d->ppAlbumArt);
        std::free(d);
    }
    for (char *t : {item->szObjectId, item->szParentId, item->szRefId, item->szTitle})
        std::free(t);
    std::free(item);
}

// A WAV file of silence: 16-bit mono at 8000 Hz, `seconds` long.
inline std::string SilentWav(uint32_t seconds)
{
    const uint32_t rate = 8000, bytes = rate * 2 * seconds;
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(static_cast<char>(v & 0xff));
        w.push_back(static_cast<char>(v >> 8));
    };
    u32(36 + bytes);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32(bytes);
    w.append(bytes, '\0');
    return w;
}

} // namespace stacktest

#endif

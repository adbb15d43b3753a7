// The host side of the renderer suites: a RenderCallbackTable whose slots
// record every call (thread-safe: the stack calls them on its timer thread)
// with a short text of what each record held.
#ifndef VELTO_TESTS_UPNP_RENDERERTESTHOST_H
#define VELTO_TESTS_UPNP_RENDERERTESTHOST_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "upnphostrecords.h"

namespace renderertest
{

// Building a std::string from a null pointer is undefined, so a null C string is recorded as the
// text (null). A test can then tell a missing field from an empty one.
inline std::string T(const char *s)
{
    return s ? s : "(null)";
}

// One recorded callback. A slot without a result, cookie or handle of its own leaves 0 there.
// OnRenderAdded keeps the user pointer's number in cookie, and OnRenderSubscribed and OnLastChange
// keep their id in handle.
struct Call {
    std::string slot;
    int32_t result = 0;
    std::string text; // value, text or record summary
    int32_t cookie = 0;
    std::string udn;
    uint32_t handle = 0;
};

// Guards g_calls. As inline variables, both are single objects shared by every source file of the
// program that includes this header, so records of one test stay until ClearCalls runs.
inline std::mutex g_callsMutex;
inline std::vector<Call> g_calls;

// Returns a copy made under the lock, so the caller can walk it while callbacks on other threads
// go on pushing.
inline std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> lock(g_callsMutex);
    return g_calls;
}

inline void ClearCalls()
{
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.clear();
}

inline void Push(Call call)
{
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back(std::move(call));
}

// Filters a snapshot, so the mutex is held for the copying but not for the comparing. Records keep
// the order in which they were pushed, and an unknown slot name gives an empty list.
inline std::vector<Call> CallsOf(const std::string &slot)
{
    std::vector<Call> out;
    for (const Call &c : Calls())
        if (c.slot == slot)
            out.push_back(c);
    return out;
}

// Waits until `count` calls of the slot have come; the calls then.
inline std::vector<Call> WaitForCalls(const std::string &slot, size_t count, int ms)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<Call> got = CallsOf(slot);
    // A timeout is no failure here: the shorter list is returned, so the caller must check its
    // size. More than count records can come back too. With ms at 0 the slot is looked at once.
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = CallsOf(slot);
    }
    return got;
}

inline std::string Desc(const YRGUPNP_MediaRenderDesc *r)
{
    std::ostringstream o;
    o << T(r->szUDN) << "|" << T(r->szFriendlyName) << "|" << T(r->szManufacturer) << "|"
      << T(r->szManufacturerURL) << "|" << T(r->szModelName) << "|" << T(r->szModelDescription) << "|"
      << T(r->szModelNumber) << "|" << T(r->szModelURL) << "|" << T(r->szSerialNumber) << "|"
      << T(r->szIpAddr) << "|" << r->nIconCount;
    for (uintptr_t i = 0; i < r->nIconCount; ++i)
        o << "|" << T(r->ppIcons[i]->szMimeType) << " " << T(r->ppIcons[i]->szUrl) << " "
          << r->ppIcons[i]->nWidth;
    o << "|" << T(r->szLocalIpAddr);
    return o.str();
}

// Common tail of the slots that carry a result and a cookie. T copies the udn during the callback,
// so the record does not depend on the caller's pointer afterwards.
inline void Record(const char *slot, int32_t result, const std::string &text, int32_t cookie, const char *udn,
                   uint32_t handle)
{
    Push({slot, result, text, cookie, T(udn), handle});
}

// Defines a function for a slot that carries nothing beyond the four common values. #NAME turns
// the function's name into the recorded slot name, so PLAIN_SLOT(OnPlay) is found later with
// CallsOf("OnPlay").
#define PLAIN_SLOT(NAME)                                                                                     \
    inline int32_t NAME(int32_t result, int32_t cookie, const char *udn, uint32_t handle)                    \
    {                                                                                                        \
        Record(#NAME, result, "", cookie, udn, handle);                                                      \
        return 0;                                                                                            \
    }
PLAIN_SLOT(OnSetAVTransportURI)
PLAIN_SLOT(OnPlay)
PLAIN_SLOT(OnPause)
PLAIN_SLOT(OnStop)
PLAIN_SLOT(OnSeek)
PLAIN_SLOT(OnNext)
PLAIN_SLOT(OnPrevious)
PLAIN_SLOT(OnSetVolume)
PLAIN_SLOT(OnSetMute)

inline RenderCallbackTable HostTable()
{
    // The braces zero the whole table, so a slot not assigned below is null rather than garbage.
    RenderCallbackTable t{};
    // The lambdas capture nothing, so each can turn into a plain function pointer; what they see
    // goes to the global list instead.
    t.OnRenderAdded = [](YRGUPNP_MediaRenderDesc *r, void *user) {
        Push({"OnRenderAdded", 0, Desc(r), static_cast<int32_t>(reinterpret_cast<intptr_t>(user)), "", 0});
        return 0;
    };
    t.OnRenderRemoved = [](YRGUPNP_MediaRenderDesc *r, void *) {
        Push({"OnRenderRemoved", 0, T(r->szUDN), 0, "", 0});
        return 0;
    };
    // OnRenderMoved stays null: a host that does not follow moves, as the
    // stack's older hosts; the tests that follow moves set it.
    t.OnRenderSubscribed = [](YRGUPNP_MediaRenderDesc *r, int32_t cms, int32_t avt, int32_t rcs, uint32_t id,
                              void *) {
        // The three results are joined without a separator: 0, 0, 0 gives 000, and 0, -10200, 0
        // gives 0-102000.
        Push({"OnRenderSubscribed", 0, std::to_string(cms) + std::to_string(avt) + std::to_string(rcs), 0,
              T(r->szUDN), id});
        return 0;
    };
    t.OnGetCurrentTransportActions = [](int32_t res, const char *text, int32_t cookie, const char *udn,
                                        uint32_t h) {
        Record("OnGetCurrentTransportActions", res, T(text), cookie, udn, h);
        return 0;
    };
    t.OnSetAVTransportURI = OnSetAVTransportURI;
    t.OnPlay = OnPlay;
    t.OnPause = OnPause;
    t.OnStop = OnStop;
    t.OnSeek = OnSeek;
    t.OnNext = OnNext;
    t.OnPrevious = OnPrevious;
    t.OnSetVolume = OnSetVolume;
    t.OnSetMute = OnSetMute;
    t.OnGetVolume = [](int32_t res, uint32_t volume, int32_t cookie, const char *udn, uint32_t h) {
        Record("OnGetVolume", res, std::to_string(volume), cookie, udn, h);
        return 0;
    };
    t.OnGetMute = [](int32_t res, int32_t mute, int32_t cookie, const char *udn, uint32_t h) {
        Record("OnGetMute", res, std::to_string(mute), cookie, udn, h);
        return 0;
    };
    t.OnGetMediaInfo = [](int32_t res, YRGUPNP_MediaInfo *m, int32_t cookie, const char *udn, uint32_t h) {
        // A null record becomes the bare word null, which differs from a record whose fields are
        // null, such as 0|(null)|(null).
        Record("OnGetMediaInfo", res,
               m ? std::to_string(m->nNrTracks) + "|" + T(m->szCurrentURI) + "|" + T(m->szWriteStatus)
                 : "null",
               cookie, udn, h);
        return 0;
    };
    t.OnGetPositionInfo = [](int32_t res, YRGUPNP_PositionInfo *p, int32_t cookie, const char *udn,
                             uint32_t h) {
        Record("OnGetPositionInfo", res,
               p ? std::to_string(p->nTrack) + "|" + T(p->szRelTime) + "|" + std::to_string(p->nRelCount) +
                       "|" + std::to_string(p->nAbsCount)
                 : "null",
               cookie, udn, h);
        return 0;
    };
    t.OnGetProtocolInfo = [](int32_t res, RendererProtocolInfoList *l, int32_t cookie, const char *udn,
                             uint32_t h) {
        std::string text = "null";
        // Sources are written out, but of the sinks just the count and whether the array pointer
        // is set. Sources a and b with no sinks and a null array give 2:[a][b]|0:null.
        if (l) {
            text = std::to_string(l->nSourceCount) + ":";
            // Entries are appended without T, so each source pointer within the count must be
            // non-null.
            for (uintptr_t i = 0; i < l->nSourceCount; ++i)
                text += std::string("[") + l->ppSource[i] + "]";
            text += "|" + std::to_string(l->nSinkCount) + (l->ppSink ? ":set" : ":null");
        }
        Record("OnGetProtocolInfo", res, text, cookie, udn, h);
        return 0;
    };
    t.OnXVroCommand = [](int32_t res, const char *text, int32_t cookie, const char *udn, uint32_t h) {
        Record("OnXVroCommand", res, T(text), cookie, udn, h);
        return 0;
    };
    t.OnGetTransportInfo = [](int32_t res, YRGUPNP_TransportInfo *i, int32_t cookie, const char *udn,
                              uint32_t h) {
        Record("OnGetTransportInfo", res,
               i ? T(i->szCurrentTransportState) + "|" + T(i->szCurrentTransportStatus) + "|" +
                       T(i->szCurrentSpeed)
                 : "null",
               cookie, udn, h);
        return 0;
    };
    t.OnGetTransportSettings = [](int32_t res, YRGUPNP_TransportSettings *s, int32_t cookie, const char *udn,
                                  uint32_t h) {
        Record("OnGetTransportSettings", res, s ? T(s->szPlayMode) + "|" + T(s->szRecQualityMode) : "null",
               cookie, udn, h);
        return 0;
    };
    t.OnLastChange = [](UpnpEventRecord *e, uint32_t id, void *) {
        // A pair Volume=20 with the attribute channel=Master on instance 0 gives
        // 0:(Volume,20,channel,Master). Pairs follow each other in the event's order.
        std::string text = std::to_string(e->nInstanceId) + ":";
        for (uintptr_t i = 0; i < e->nCount; ++i) {
            const UpnpEventPair *p = e->ppPairs[i];
            text += "(" + T(p->szName) + "," + T(p->szValue) + "," + T(p->szAttrName) + "," +
                    T(p->szAttrValue) + ")";
        }
        Push({"OnLastChange", 0, text, 0, T(e->szUdn), id});
        return 0;
    };
    // A marker and not an address: it is not dereferenced here, and OnRenderAdded turns it back
    // into the number 99.
    t.pUserData = reinterpret_cast<void *>(static_cast<intptr_t>(99));
    return t;
}

} // namespace renderertest

#endif

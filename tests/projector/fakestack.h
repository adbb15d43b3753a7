// A stand-in for the stack's function table that records every call the
// renderer controller makes and answers as scripted, so the controller's
// push road can be driven result by result without a network.
#ifndef VELTO_TESTS_PROJECTOR_FAKESTACK_H
#define VELTO_TESTS_PROJECTOR_FAKESTACK_H

#include "upnphostrecords.h"

#include "runtime/mmemory.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakestack
{

// Stands in for the stack by filling a function table with static functions that return scripted
// results. A test builds one FakeStack, passes component() to the code under test, and afterwards
// reads calls and items. The transport, rendering and XVroCommand slots log through record(),
// while the URL, DIDL and item slots only answer. The slots get no pointer to the fake, so they
// find it through current(), which holds the instance built last until a FakeStack is destroyed.
struct Call {
    std::string slot;
    std::string udn;
    uint32_t instance = 0;
    std::string text; // URI, command, seek target or channel
    int value = 0;    // volume, mute
    int32_t cookie = 0;
};

// What the item record held when SetAVTransportURI was called.
struct SentItem {
    // The texts are copies, so they can be read after the item itself is gone.
    std::string objectId;
    // Empty both when there is no resource and when the resource has no resolution; hasResource
    // tells the two apart.
    std::string resolution;
    uint64_t size = 0;
    intptr_t rotation = 0;
    bool hasResource = false;
};

class FakeStack
{
public:
    FakeStack()
    {
        // Slots not assigned below stay null, so code under test that needs another one must have
        // it added here. Both blocks are cleared before pFuncTable is set, or the link would be
        // wiped.
        std::memset(&table, 0, sizeof table);
        std::memset(&block, 0, sizeof block);
        block.pFuncTable = &table;
        table.DOZUZA_MrcpStop = &Stop;
        table.DOZUZA_MrcpPlay = &Play;
        table.DOZUZA_MrcpPause = &Pause;
        table.DOZUZA_MrcpSeek = &Seek;
        table.DOZUZA_MrcpSetVolume = &SetVolume;
        table.DOZUZA_MrcpGetVolume = &GetVolume;
        table.DOZUZA_MrcpSetMute = &SetMute;
        table.DOZUZA_MrcpGetMute = &GetMute;
        table.DOZUZA_MrcpGetTransportInfo = &GetTransportInfo;
        table.DOZUZA_MrcpGetMediaInfo = &GetMediaInfo;
        table.DOZUZA_MrcpGetPositionInfo = &GetPositionInfo;
        table.DOZUZA_MrcpXVroCommand = &XVroCommand;
        // This slot is logged as "SetAVTransportURI", and refuse has to use that shorter name too.
        table.DOZUZA_MrcpSetAVTransportURI_PresentItem = &SetUri;
        table.DOZUZA_MSLocalPath2UrlEx = &Path2UrlEx;
        table.DOZUZA_GetLocalMediaDidlData = &Didl;
        table.DOZUZA_Pomar5906ExtractMediaItem = &Extract;
        current() = this;
    }
    // Logged slots called after this answer 1 instead of reaching a dead object.
    ~FakeStack() { current() = nullptr; }
    // A copied block would still point at the first object's table, and current() would not know
    // the copy.
    FakeStack(const FakeStack &) = delete;
    FakeStack &operator=(const FakeStack &) = delete;

    UpnpComponent *component() { return &block; }

    // Scripted answers.
    std::map<std::string, int32_t> refuse; // slot -> immediate result
    std::string urlBase = "http://10.77.0.1:25554/share/file";
    // The three failure flags make their slot return an error before it writes any output.
    bool urlFails = false;
    bool didlFails = false;
    bool itemFails = false;
    // When false, the item still has its details block, but with a resource count of 0.
    bool withResource = true;

    std::vector<Call> calls;
    // Filled before the call is logged and before refuse is looked up, so a refused
    // SetAVTransportURI leaves an entry too.
    std::vector<SentItem> items;
    // The projector has the screen positions 0 to 3 only, and answers an
    // AVTransport or RenderingControl action on any other with UPnP fault
    // 718: counted here (never cleared with the calls), and handed to
    // `faultAnswer` when set, which delivers the fault as the stack would.
    static constexpr int32_t kInvalidInstanceId = 718;
    int wrongPositions = 0;
    // Runs inside the slot, before the caller has its result, so a handler that calls back into
    // the controller enters it again in mid-call.
    std::function<void(const Call &)> faultAnswer;

    // Returns copies in call order, so the result stays valid when calls is cleared or grows.
    std::vector<Call> of(const std::string &slot) const
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.slot == slot)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> slotNames() const
    {
        std::vector<std::string> out;
        for (const Call &c : calls)
            out.push_back(c.slot);
        return out;
    }

private:
    // The static sits inside a function, so this header needs no definition in a source file, and
    // every file that includes it shares one pointer.
    static FakeStack *&current()
    {
        static FakeStack *instance = nullptr;
        return instance;
    }
    static int32_t record(Call call)
    {
        FakeStack *f = current();
        if (!f)
            return 1;
        // Logged before the result is chosen, so refused calls show up in calls as well.
        f->calls.push_back(call);
        auto it = f->refuse.find(call.slot);
        const int32_t result = it == f->refuse.end() ? 0 : it->second;
        // Only accepted calls can fault. SetVolume on position 4 returns 0, counts one wrong
        // position and calls faultAnswer; if refuse holds a nonzero result for it, that is
        // returned and nothing is counted.
        if (result == 0 && call.slot != "XVroCommand" && call.instance > 3) {
            ++f->wrongPositions;
            if (f->faultAnswer)
                f->faultAnswer(call);
        }
        return result;
    }
    // Allocated with MMemAlloc because the block passes to the caller, which has to release it in
    // the matching way. The size includes the terminator.
    static char *heapText(const std::string &text)
    {
        auto *out = static_cast<char *>(MMemAlloc(nullptr, text.size() + 1));
        std::memcpy(out, text.c_str(), text.size() + 1);
        return out;
    }

    // As in the other logged slots, the last pointer is an output that stays unwritten, so callers
    // get nothing from it here.
    static int32_t Stop(UpnpComponent *, const char *udn, uint32_t i, int32_t cookie, uint32_t *)
    {
        return record({"Stop", udn, i, "", 0, cookie});
    }
    static int32_t Play(UpnpComponent *, const char *udn, uint32_t i, const char *speed, int32_t cookie,
                        uint32_t *)
    {
        return record({"Play", udn, i, speed, 0, cookie});
    }
    static int32_t Pause(UpnpComponent *, const char *udn, uint32_t i, int32_t cookie, uint32_t *)
    {
        return record({"Pause", udn, i, "", 0, cookie});
    }
    static int32_t Seek(UpnpComponent *, const char *udn, uint32_t i, const char *unit, const char *target,
                        int32_t cookie, uint32_t *)
    {
        // Unit and target share one text, so unit "REL_TIME" and target "0:01:00" are logged as
        // "REL_TIME 0:01:00".
        return record({"Seek", udn, i, std::string(unit) + " " + target, 0, cookie});
    }
    static int32_t SetVolume(UpnpComponent *, const char *udn, uint32_t i, const char *channel, uint32_t v,
                             int32_t cookie, uint32_t *)
    {
        return record({"SetVolume", udn, i, channel, static_cast<int>(v), cookie});
    }
    static int32_t GetVolume(UpnpComponent *, const char *udn, uint32_t i, const char *channel,
                             int32_t cookie, uint32_t *)
    {
        return record({"GetVolume", udn, i, channel, 0, cookie});
    }
    static int32_t SetMute(UpnpComponent *, const char *udn, uint32_t i, const char *channel, int32_t m,
                           int32_t cookie, uint32_t *)
    {
        return record({"SetMute", udn, i, channel, m, cookie});
    }
    static int32_t GetMute(UpnpComponent *, const char *udn, uint32_t i, const char *channel, int32_t cookie,
                           uint32_t *)
    {
        return record({"GetMute", udn, i, channel, 0, cookie});
    }
    static int32_t GetTransportInfo(UpnpComponent *, const char *udn, uint32_t i, int32_t cookie, uint32_t *)
    {
        return record({"GetTransportInfo", udn, i, "", 0, cookie});
    }
    static int32_t GetMediaInfo(UpnpComponent *, const char *udn, uint32_t i, int32_t cookie, uint32_t *)
    {
        return record({"GetMediaInfo", udn, i, "", 0, cookie});
    }
    static int32_t GetPositionInfo(UpnpComponent *, const char *udn, uint32_t i, int32_t cookie, uint32_t *)
    {
        return record({"GetPositionInfo", udn, i, "", 0, cookie});
    }
    static int32_t XVroCommand(UpnpComponent *, const char *udn, const char *command, int32_t cookie,
                               uint32_t *)
    {
        // The command carries no screen position, so 0 is logged in its place.
        return record({"XVroCommand", udn, 0, command, 0, cookie});
    }
    static int32_t SetUri(UpnpComponent *, const char *udn, uint32_t i, const char *uri,
                          const PresentItem *item, int32_t cookie, uint32_t *)
    {
        if (FakeStack *f = current()) {
            SentItem sent;
            // A null item and an item without an id both give an empty text.
            sent.objectId = item && item->szObjectId ? item->szObjectId : "";
            if (item && item->pDetails && item->pDetails->nResCount > 0) {
                // Only the first resource is looked at; further ones leave no trace in items.
                const PresentResource *r = item->pDetails->ppRes[0];
                sent.hasResource = true;
                sent.resolution = r->szResolution ? r->szResolution : "";
                sent.size = r->nSize;
                sent.rotation = r->nRotation;
            }
            f->items.push_back(sent);
        }
        return record({"SetAVTransportURI", udn, i, uri, 0, cookie});
    }
    static int32_t Path2UrlEx(UpnpComponent *, const char *path, const char *extra, uint64_t, char *buffer,
                              uint64_t size)
    {
        FakeStack *f = current();
        if (!f || f->urlFails)
            return 1;
        // The path goes in as it is, without percent-encoding, so "/a b.mp4" keeps its space.
        const std::string url = f->urlBase + "?p=" + path + extra;
        // The terminator needs room too: a URL of 40 characters fits a buffer of 41 bytes but not
        // one of 40. On failure the buffer is left untouched.
        if (url.size() + 1 > size)
            return 1;
        std::memcpy(buffer, url.c_str(), url.size() + 1);
        return 0;
    }
    static int32_t Didl(UpnpComponent *, const char *, char **text, uint64_t *length)
    {
        // On success the length is 12, the characters of the text without its terminator, and the
        // caller owns the text.
        FakeStack *f = current();
        if (!f || f->didlFails)
            return 1;
        *text = heapText("<DIDL-Lite/>");
        *length = 12;
        return 0;
    }
    static int32_t Extract(UpnpComponent *, const char *, PresentItem **item)
    {
        FakeStack *f = current();
        // The failure code here is 4, while the other two helper slots use 1.
        if (!f || f->itemFails)
            return 4;
        auto *made = static_cast<PresentItem *>(MMemAlloc(nullptr, sizeof(PresentItem)));
        // MMemAlloc is not relied on for zeroed memory; clearing the item leaves its unset
        // pointers null.
        std::memset(made, 0, sizeof *made);
        made->szObjectId = heapText("stack-id");
        made->szTitle = heapText("title");
        made->nFlags = PRESENT_ITEM_FLAG_ITEM;
        auto *details =
            static_cast<PresentItemDetails *>(MMemAlloc(nullptr, PRESENT_ITEM_DETAILS_BLOCK_SIZE));
        // Clears by the same block size that was allocated, so no part of the block is left unset.
        std::memset(details, 0, PRESENT_ITEM_DETAILS_BLOCK_SIZE);
        made->pDetails = details;
        if (f->withResource) {
            details->nResCount = 1;
            details->ppRes = static_cast<PresentResource **>(MMemAlloc(nullptr, sizeof(PresentResource *)));
            auto *res = static_cast<PresentResource *>(MMemAlloc(nullptr, sizeof(PresentResource)));
            std::memset(res, 0, sizeof *res);
            res->szUri = heapText("http://x/");
            res->szResolution = heapText("1x1");
            // Marks the size as missing, which the 0 left by memset would not do.
            res->nSize = PRESENT_SIZE_ABSENT;
            details->ppRes[0] = res;
        }
        *item = made;
        return 0;
    }

    // block points into this same object, so the component and its table live exactly as long as
    // each other.
    UpnpFuncTable table;
    UpnpComponent block;
};

} // namespace fakestack

#endif

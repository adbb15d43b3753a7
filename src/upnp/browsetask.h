// BrowseTask: one Browse or Search of a media server. Its first request goes
// out from DoInit on the caller's thread; each answer that wants more makes
// the control point send the same action again with the next StartingIndex
// and RequestedCount (the delegate's answer handling sets them), and the
// task's timer hands the objects up a page at a time.
//
// A task reports its end exactly once: its pages, or one failure (start 0,
// no list). It is silent only when the host cancelled it. When it goes with
// its server or with the control point before it has ended, it still owes
// the host that failure: the delegate reports it while the server is still
// whole (OnDeviceRemoved), the destructor otherwise.
#ifndef UPNP_BROWSETASK_H
#define UPNP_BROWSETASK_H

#include <atomic>
#include <cstdint>

#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utask.h"
#include "baseutility/utaskmanager.h"

class BrowseContext;
class DeviceData;
class ServerControllerDelegate;

class BrowseTask : public UTask, public CTaskKeeper, public UseKernelObject
{
public:
    enum State : int32_t {
        kMade = 0,
        kRunning = 101,
        kFailed = 102,
        kNoMore = 104,
        kComplete = 105,
        kStopped = 106,
    };

    // A new task, not started, registered with the delegate (handle and
    // request id) and kept by the server device and the extra keeper; null
    // when memory runs out. searchCriteria null or empty makes a browse.
    static BrowseTask *New(ServerControllerDelegate *owner, DeviceData *device, const char *objectId,
                           uint32_t startingIndex, uint32_t requestedCount, const char *filter,
                           const char *sortCriteria, const char *pincode, void *userData, uint32_t *requestId,
                           int32_t browseFlag, const char *searchCriteria, CTaskKeeper *keeper);
    ~BrowseTask() override;

    int32_t DoInit() override;
    int32_t DoRun() override;

    // The host cancelled the request: the next run ends the task without a
    // word. Any thread.
    void MarkCancelled() { m_nCancelled.store(1); }
    bool IsCancelled() const { return m_nCancelled.load() != 0; }
    // The task owes its failure now (its server is leaving): reported here,
    // once, unless it has ended or was cancelled. Timer thread.
    void ReportGone();
    // Forget the delegate: it is going away and hears nothing more.
    void Orphan() { m_pOwner = nullptr; }

    bool IsSearch() const { return m_strSearchCriteria.GetSize() > 0; }
    uint32_t GetHandle() const { return m_nHandle; }
    uint32_t GetRequestId() const { return m_nRequestId; }
    DeviceData *GetDevice() const { return m_pDevice; }
    BrowseContext *GetContext() const { return m_pContext; }

    int32_t m_nBrowseFlag = 0;
    DeviceData *m_pDevice = nullptr;
    ServerControllerDelegate *m_pOwner = nullptr;
    UPtrArray m_Objects;
    uint32_t m_nIndex = 0;
    BrowseContext *m_pContext = nullptr;
    UString m_strBrowseID;
    uint32_t m_nStartingIndex = 0;
    uint32_t m_nRequestedCount = 0;
    UString m_strFilter;
    UString m_strSortCriteria;
    UString m_strPincode;
    void *m_pUserData = nullptr;
    uint32_t m_nRequestId = 0;
    UString m_strSearchCriteria;

private:
    BrowseTask() = default;
    // The one failure report: start 0, no list.
    void ReportFailure();
    void DestroyObjects();

    uint32_t m_nHandle = 0;
    std::atomic<int32_t> m_nCancelled{0};
    // The end was reported (failure) or needs no report (pages delivered,
    // or never started).
    bool m_bSettled = false;
};

#endif

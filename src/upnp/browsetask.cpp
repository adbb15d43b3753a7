/*
 * Runs one browse or search from request to last report, as a small state machine over the task
 * status. New builds and registers the task, DoInit sends the first request and moves it to
 * kRunning, and answers gather in m_pContext. DoRun compares the context's answer count with what
 * it has taken, moves new objects into the task, delivers them and picks the next state; a later
 * run then ends the task. m_bSettled is shared by the ways out, so that a failure is not reported
 * twice.
 */
#include "upnp/browsetask.h"

#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "upnp/description/device.h"
#include "upnp/servercontrollerdelegate.h"
#include "upnp/mediaitem.h"

namespace
{

// A null text becomes an empty string; a non-zero return means the copy failed.
int32_t Copy(UString &target, const char *text)
{
    return target.Construct(text ? text : "");
}

} // namespace

BrowseTask *BrowseTask::New(ServerControllerDelegate *owner, DeviceData *device, const char *objectId,
                            uint32_t startingIndex, uint32_t requestedCount, const char *filter,
                            const char *sortCriteria, const char *pincode, void *userData,
                            uint32_t *requestId, int32_t browseFlag, const char *searchCriteria,
                            CTaskKeeper *keeper)
{
    if (!owner || !device)
        return nullptr;
    auto *task = new (std::nothrow) BrowseTask();
    if (!task)
        return nullptr;
    task->m_nBrowseFlag = browseFlag;
    task->m_pDevice = device;
    task->m_pOwner = owner;
    task->m_nStartingIndex = startingIndex;
    task->m_nRequestedCount = requestedCount;
    task->m_pUserData = userData;
    // Registration is last in the chain, so a failed copy never reaches it. Either failure settles
    // the task before the delete, which keeps the destructor from reporting.
    if (Copy(task->m_strBrowseID, objectId) != 0 || Copy(task->m_strFilter, filter) != 0 ||
        Copy(task->m_strSortCriteria, sortCriteria) != 0 || Copy(task->m_strPincode, pincode) != 0 ||
        Copy(task->m_strSearchCriteria, searchCriteria) != 0 ||
        owner->RegisterTask(task, &task->m_nHandle, &task->m_nRequestId) != 0) {
        task->m_bSettled = true;
        delete task;
        return nullptr;
    }
    if (requestId)
        *requestId = task->m_nRequestId;
    device->AddTask(task);
    if (keeper)
        keeper->AddTask(task);
    return task;
}

BrowseTask::~BrowseTask()
{
    // No run overlaps this: whoever deletes a started task holds the global
    // stack lock (timer thread, control-point stop, the delegate).
    if (!m_bSettled && m_nCancelled.load() == 0 && (GetStatus() == kRunning || GetStatus() == kFailed))
        ReportFailure();
    UseKernelObject *lock = this;
    {
        // Freed only after the report above, which hands the context to the delegate.
        DlanAutoMutex guard(&lock);
        DestroyObjects();
        delete m_pContext;
        m_pContext = nullptr;
    }
    if (m_pOwner)
        m_pOwner->UnregisterTask(m_nHandle);
    // The keeper part deletes the invoke task that still carries this
    // task's request; its answer finds no task under the handle any more.
}

void BrowseTask::DestroyObjects()
{
    for (int32_t i = m_Objects.GetSize() - 1; i >= 0; --i)
        delete static_cast<MediaObject *>(m_Objects.GetAt(i));
    m_Objects.RemoveAll();
}

int32_t BrowseTask::DoInit()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    m_nIndex = m_nStartingIndex;
    delete m_pContext;
    m_pContext = new (std::nothrow) BrowseContext();
    if (!m_pContext || !m_pOwner)
        return UPNP_E_GENERAL;
    m_pContext->m_nRequested = m_nRequestedCount;
    m_pContext->m_nStartingIndex = m_nIndex;
    uint32_t count = 0;
    if (m_nBrowseFlag == 0) {
        // With flag 0 the first page asks for what is still wanted, cut to kPageSize; with another
        // flag the count stays 0.
        count = m_pContext->m_nRequested - m_pContext->m_nReceived;
        if (count > ServerControllerDelegate::kPageSize)
            count = ServerControllerDelegate::kPageSize;
    }
    int32_t rc;
    if (!IsSearch()) {
        rc = m_pOwner->Browse(m_pDevice, TextOf(m_strBrowseID), m_nIndex, count, m_nBrowseFlag,
                              TextOf(m_strFilter), TextOf(m_strSortCriteria), TextOf(m_strPincode), m_nHandle,
                              this);
    } else {
        rc = m_pOwner->Search(m_pDevice, TextOf(m_strBrowseID), m_nIndex, count, TextOf(m_strSearchCriteria),
                              TextOf(m_strFilter), TextOf(m_strSortCriteria), TextOf(m_strPincode), m_nHandle,
                              this);
    }
    if (rc == 0) {
        SetStatus(kRunning);
        return 0;
    }
    UPNP_LOG_ERROR("failed to browse");
    SetStatus(kFailed);
    // The caller returns the error itself and deletes the task: nothing
    // reached the server, so the host is owed no callback.
    m_bSettled = true;
    return UPNP_E_GENERAL;
}

void BrowseTask::ReportFailure()
{
    // Set before the call out, so that a delete or ReportGone during it cannot report again.
    m_bSettled = true;
    if (!m_pOwner)
        return;
    BrowseContext *context = m_pContext;
    // A failure must carry an error code: a result still 0, as when no answer came, becomes
    // UPNP_E_GENERAL.
    if (context && context->m_nResult == 0)
        context->m_nResult = UPNP_E_GENERAL;
    m_pOwner->OnSyncBrowseDirectory(context, m_pDevice, m_nRequestId, 0, nullptr, m_pUserData);
}

void BrowseTask::ReportGone()
{
    if (m_bSettled || m_nCancelled.load() != 0)
        return;
    if (GetStatus() != kRunning && GetStatus() != kFailed)
        return;
    ReportFailure();
    // Nothing more from this task, whatever arrives before it is deleted:
    // the next answer stops the paging.
    SetStatus(kStopped);
    if (m_pContext)
        m_pContext->m_nResponses = -9999;
}

int32_t BrowseTask::DoRun()
{
    // A cancelled task ends here before looking at any answer, so pages received but not yet taken
    // are not delivered.
    if (m_nCancelled.load() != 0) {
        m_bSettled = true;
        return UPNP_E_TASK_FINISHED;
    }
    switch (GetStatus()) {
    case kRunning: {
        BrowseContext *context = m_pContext;
        if (!context) {
            UPNP_LOG_ERROR("null data");
            m_bSettled = true;
            return UPNP_E_TASK_FINISHED;
        }
        // An answer is taken once: after the second one is handled both counters are 2, and runs
        // do nothing until a third arrives.
        if (context->m_nTaken >= context->m_nResponses)
            return 0;
        context->m_nTaken = context->m_nResponses;
        if (context->m_nResult != 0) {
            SetStatus(kFailed);
        } else {
            // The page's own start is kept before m_nIndex moves on. From index 20, a page of 10
            // is delivered with start 20 and leaves m_nIndex at 30; with 30 matches in total the
            // task is then complete.
            const uint32_t pageStart = m_nIndex;
            const int32_t n = context->m_Objects.GetSize();
            for (int32_t i = 0; i < n; ++i) {
                // Ownership moves from the context to the task; an object the list cannot take is
                // deleted, or it would leak.
                if (m_Objects.Add(context->m_Objects.GetAt(i)) != 0)
                    delete static_cast<MediaObject *>(context->m_Objects.GetAt(i));
            }
            context->m_Objects.RemoveAll();
            if (n == 0) {
                SetStatus(kNoMore);
            } else {
                m_nIndex += static_cast<uint32_t>(n);
                if (m_nIndex >= context->m_nTotalMatches)
                    SetStatus(kComplete);
            }
            // Starts as an error, so a missing owner or control port stops the task just as a
            // refused delivery does. An empty page is delivered too.
            int32_t delivered = UPNP_E_GENERAL;
            if (m_pOwner && m_pOwner->HasCtrlPort()) {
                delivered = IsSearch() ? m_pOwner->OnSyncSearch(context, m_pDevice, m_nRequestId, pageStart,
                                                                &m_Objects, m_pUserData)
                                       : m_pOwner->OnSyncBrowseDirectory(context, m_pDevice, m_nRequestId,
                                                                         pageStart, &m_Objects, m_pUserData);
            }
            if (delivered != 0) {
                SetStatus(kStopped);
                context->m_nResponses = -9999;
            }
        }
        // Everything asked for has arrived, so the task ends even if the server has more matches.
        // A failure keeps its state, or its report would be lost.
        if (GetStatus() != kFailed && context->m_nRequested == context->m_nReceived)
            SetStatus(kComplete);
        // The run that ends the task (and reports a failure) comes at once:
        // the request counts as pending until then.
        if (GetStatus() != kRunning)
            RunSoon();
        return 0;
    }
    case kFailed:
        UPNP_LOG_DEBUG("browse failed");
        ReportFailure();
        return UPNP_E_TASK_FINISHED;
    case kNoMore:
    case kComplete:
    case kStopped:
        UPNP_LOG_DEBUG("browse complete");
        m_bSettled = true;
        return UPNP_E_TASK_FINISHED;
    // A task whose DoInit has not run yet stays idle.
    default:
        return 0;
    }
}

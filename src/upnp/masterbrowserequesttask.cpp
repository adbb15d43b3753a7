#include "upnp/masterbrowserequesttask.h"

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/serverdelegate.h"

MasterBrowseRequestTask::MasterBrowseRequestTask(ServerDelegate *server, const char *peerAddress,
                                                 UPtrArray *pendingList)
    : pendingList(pendingList), server(server)
{
    peer.Construct(peerAddress);
    listed = pendingList && pendingList->Add(this) == 0 ? 1 : 0;
}

MasterBrowseRequestTask::~MasterBrowseRequestTask()
{
    Stop();
    // A task deleted before its connection let it go (the server stops)
    // leaves no pointer to itself behind.
    DlanAutoMutex guard(&server->lock);
    for (int32_t i = 0; pendingList && i < pendingList->GetSize(); ++i) {
        if (pendingList->GetAt(i) == this) {
            pendingList->RemoveAt(i, 1);
            break;
        }
    }
}

int32_t MasterBrowseRequestTask::DoInit()
{
    DlanAutoMutex guard(&server->lock);
    startMs = static_cast<uint64_t>(MGetTime()) * 1000;
    return 0;
}

int32_t MasterBrowseRequestTask::DoRun()
{
    bool timedOut = false;
    bool done = false;
    uint32_t id = 0;
    {
        DlanAutoMutex guard(&server->lock);
        const uint64_t elapsed = static_cast<uint64_t>(MGetTime()) * 1000 - startMs;
        done = finished != 0;
        timedOut = elapsed > static_cast<uint64_t>(timeoutMs);
        id = handle;
    }
    // A task whose connection is gone ends, time-out or not: otherwise every
    // connection that outlived the time-out would leave a task running
    // until the server stops.
    if (done) {
        Stop();
        return UPNP_E_TASK_FINISHED;
    }
    if (timedOut)
        server->AnswerBrowseRequest(id, BROWSE_VERDICT_DENY);
    return 0;
}

void MasterBrowseRequestTask::Release()
{
    DlanAutoMutex guard(&server->lock);
    for (int32_t i = 0; pendingList && i < pendingList->GetSize(); ++i) {
        auto *task = static_cast<MasterBrowseRequestTask *>(pendingList->GetAt(i));
        if (task->handle == handle) {
            pendingList->RemoveAt(i, 1);
            break;
        }
    }
    finished = 1;
    owner = nullptr;
    parked = 0;
}

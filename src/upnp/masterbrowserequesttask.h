// One remote Browse or Search that waits for the host's approval. The task
// lives in the connection's resume list (as ExtraData) and in the server's
// pending list; its run denies the request once the time-out has passed and
// deletes the task once the connection has let it go.
#ifndef UPNP_MASTERBROWSEREQUESTTASK_H
#define UPNP_MASTERBROWSEREQUESTTASK_H

#include <cstdint>

#include "baseutility/bundle.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "baseutility/utask.h"

class ServerDelegate;

class MasterBrowseRequestTask : public UTask, public ExtraData
{
public:
    // Appends the task to the pending list; the caller holds the server's
    // lock.
    MasterBrowseRequestTask(ServerDelegate *server, const char *peer, UPtrArray *pendingList);
    ~MasterBrowseRequestTask() override;
    MasterBrowseRequestTask(const MasterBrowseRequestTask &) = delete;
    MasterBrowseRequestTask &operator=(const MasterBrowseRequestTask &) = delete;

    int32_t DoInit() override;
    int32_t DoRun() override;
    // The connection's resume list lets the task go (the connection ends):
    // it leaves the pending list and its next run deletes it.
    void Release() override;

    // The fields below are read and written under the server's lock.
    UString peer;
    UPtrArray *pendingList;
    ServerDelegate *server;
    uint64_t startMs = 0;
    int32_t verdict = 0;
    int32_t finished = 0;
    uint32_t handle = 0;
    int32_t timeoutMs = 0;
    // The connection's resume list.
    Bundle *owner = nullptr;
    // In the pending list (the append can fail for want of memory).
    int32_t listed = 0;
    // The connection waits outside the HTTP server's list: a verdict must
    // wake it, and only once.
    int32_t parked = 0;
};

#endif

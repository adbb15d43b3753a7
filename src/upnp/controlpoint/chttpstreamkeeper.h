// Platform HTTP streams kept open for a while after their exchange; swept
// by the control point's housekeeping.
#ifndef UPNP_CONTROLPOINT_CHTTPSTREAMKEEPER_H
#define UPNP_CONTROLPOINT_CHTTPSTREAMKEEPER_H

#include <cstdint>

#include "baseutility/uptrarray.h"

struct MHTTPStream;

class CHttpStreamKeeper
{
public:
    struct KeptStream {
        MHTTPStream *stream = nullptr;
        int64_t stamp = 0;
    };

    CHttpStreamKeeper() = default;
    virtual ~CHttpStreamKeeper();
    CHttpStreamKeeper(const CHttpStreamKeeper &) = delete;
    CHttpStreamKeeper &operator=(const CHttpStreamKeeper &) = delete;

    virtual int32_t Sweep(int32_t force);
    int32_t GetKeptCount() const { return kept.GetSize(); }

private:
    UPtrArray kept;
};

#endif

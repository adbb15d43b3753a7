/*
 * Closes and frees kept HTTP streams, from the back of the list so that removals leave the
 * remaining indexes valid.
 */
#include "upnp/controlpoint/chttpstreamkeeper.h"

#include "platform_dependence/posix/mfile.h"
#include "platform_dependence/posix/mos.h"

CHttpStreamKeeper::~CHttpStreamKeeper()
{
    Sweep(1);
    // A forced sweep takes the time as 0 and so leaves entries stamped below 3000; they are closed
    // here.
    for (int32_t i = kept.GetSize() - 1; i >= 0; --i) {
        auto *r = static_cast<KeptStream *>(kept.GetAt(i));
        if (r->stream)
            MHTTPStreamClose(r->stream);
        delete r;
    }
    kept.RemoveAll();
}

int32_t CHttpStreamKeeper::Sweep(int32_t force)
{
    for (int32_t i = kept.GetSize() - 1; i >= 0; --i) {
        int64_t now = force ? 0 : MGetTime() * 1000;
        auto *r = static_cast<KeptStream *>(kept.GetAt(i));
        if (r->stamp - now >= 3000) {
            if (r->stream)
                MHTTPStreamClose(r->stream);
            delete r;
            kept.RemoveAt(i);
        }
    }
    return 0;
}

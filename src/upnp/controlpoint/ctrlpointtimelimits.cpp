/*
 * Keeps the two limits in atomics, so one thread may change them while tasks on another read them.
 */
#include <atomic>

#include "upnp/controlpoint/mctrlpointtaskowner.h"

#ifndef VELTO_CP_ACTION_LIMIT_MS
#define VELTO_CP_ACTION_LIMIT_MS 180000
#endif
#ifndef VELTO_CP_SUBSCRIBE_LIMIT_MS
#define VELTO_CP_SUBSCRIBE_LIMIT_MS 60000
#endif

namespace
{
std::atomic<uint32_t> g_actionLimitMs{VELTO_CP_ACTION_LIMIT_MS};
std::atomic<uint32_t> g_subscribeLimitMs{VELTO_CP_SUBSCRIBE_LIMIT_MS};
} // namespace

uint32_t CtrlPointTimeLimits::ActionMs()
{
    return g_actionLimitMs.load();
}
uint32_t CtrlPointTimeLimits::SubscribeMs()
{
    return g_subscribeLimitMs.load();
}

void CtrlPointTimeLimits::Set(uint32_t actionMs, uint32_t subscribeMs)
{
    // Two separate stores: a reader in between can see the new action limit with the old subscribe
    // limit.
    g_actionLimitMs = actionMs;
    g_subscribeLimitMs = subscribeMs;
}

void CtrlPointTimeLimits::Restore()
{
    Set(VELTO_CP_ACTION_LIMIT_MS, VELTO_CP_SUBSCRIBE_LIMIT_MS);
}

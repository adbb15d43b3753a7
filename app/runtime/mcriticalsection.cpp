// Critical sections: re-entrant locks, as the stack takes its locks again
// from inside its own callbacks.
#include <mutex>
#include <new>

#include "runtime/mplatform.h"

struct MCriticalSection {
    std::recursive_mutex mutex;
};

extern "C" {

MCriticalSection *MCriticalSectionCreate(void)
{
    return new (std::nothrow) MCriticalSection();
}

MResult MCriticalSectionDestroy(MCriticalSection *section)
{
    delete section;
    return M_OK;
}

MResult MCriticalSectionEnter(MCriticalSection *section)
{
    if (section == nullptr) {
        return M_BAD_ARGUMENT;
    }
    section->mutex.lock();
    return M_OK;
}

MResult MCriticalSectionLeave(MCriticalSection *section)
{
    if (section == nullptr) {
        return M_BAD_ARGUMENT;
    }
    section->mutex.unlock();
    return M_OK;
}

} // extern "C"

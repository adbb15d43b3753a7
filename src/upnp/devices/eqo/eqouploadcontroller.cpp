/*
 * Reports the end of each upload to the host through a private copy of its callback table, then
 * drops the finished uploader from the registry.
 */
#include "upnp/devices/eqo/eqouploadcontroller.h"

#include <cstring>

#include "runtime/mmemory.h"

EqoUploadController::EqoUploadController(const UploadCallbackTable *table, ServerControllerDelegate *mscp)
    : CUploadManager(mscp, this)
{
    if (!table)
        return;
    // If this allocation fails the pointer stays null: results then go unreported, but
    // OnUploadResult still removes finished uploaders.
    m_pCallbacks = static_cast<UploadCallbackTable *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof *table));
    if (m_pCallbacks)
        std::memcpy(m_pCallbacks, table, sizeof *table);
}

EqoUploadController::~EqoUploadController()
{
    // The uploads go before the table they would report through.
    DestroyAll();
    if (m_pCallbacks)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, m_pCallbacks);
    m_pCallbacks = nullptr;
}

int32_t EqoUploadController::OnUploadResult(uint32_t uploaderId, uint32_t resultState, uintptr_t userData)
{
    if (m_pCallbacks && m_pCallbacks->OnUploadResult) {
        auto report = reinterpret_cast<YRGUPNP_UploadResultCallback>(m_pCallbacks->OnUploadResult);
        report(uploaderId, resultState, reinterpret_cast<void *>(userData));
    }
    // Removal follows the report, so the host is called while the uploader is still registered.
    RemoveUploader(uploaderId);
    return 0;
}

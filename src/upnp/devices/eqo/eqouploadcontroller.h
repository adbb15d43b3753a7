// The face of the upload registry: the uploader object the component keeps
// while the host has upload enabled, reporting each upload's end through the
// host's upload callback table.
#ifndef UPNP_DEVICES_EQO_EQOUPLOADCONTROLLER_H
#define UPNP_DEVICES_EQO_EQOUPLOADCONTROLLER_H

#include <cstdint>

#include "upload/uploadmanager.h"
#include "upnphostrecords.h"

class EqoUploadController : public CUploadListener, public CUploadManager
{
public:
    // table may be null; then no result reaches the host.
    EqoUploadController(const UploadCallbackTable *table, ServerControllerDelegate *mscp);
    ~EqoUploadController() override;

    // Calls the host's slot 0, then removes the uploader (which is destroyed
    // inside that call). 0.
    int32_t OnUploadResult(uint32_t uploaderId, uint32_t resultState, uintptr_t userData) override;

    UploadCallbackTable *m_pCallbacks = nullptr;
};

#endif

// CUploaderPostBase: an HTTP client tied to the uploader that made it; the
// end of its exchange, a failure included, goes to that uploader.
#ifndef UPLOAD_UPLOADERPOSTBASE_H
#define UPLOAD_UPLOADERPOSTBASE_H

#include <cstdint>

#include "upnp/httpclient/chttpclient.h"

class CUploaderBase;

class CUploaderPostBase : public CHttpClient
{
public:
    explicit CUploaderPostBase(CUploaderBase *uploader) : m_pUploader(uploader) {}

    // Client state 201.
    int32_t DoInit() override;
    // Under the client lock: the uploader's ProcessResponse with this result.
    int32_t ProcessResponse(int32_t result, UHttpRequest *request, UHttpResponse *response) override;
    // Every kind of failure ends the exchange with -10200.
    int32_t OnError(int32_t kind) override;

protected:
    CUploaderBase *m_pUploader;
};

#endif

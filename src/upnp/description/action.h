// One action of a service: its name and arguments as the SCPD lists them,
// and, on a copy being invoked, the caller's tag, the UPnP error of the answer
// and the access PIN. The SOAP side of an action comes with the control issue.
#ifndef UPNP_DESCRIPTION_ACTION_H
#define UPNP_DESCRIPTION_ACTION_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"

class Argument;
class Service;
class UHttpRequest;
class UMemoryStream;
class UOutputStream;
class UXmlElementNode;

class Action : public virtual CUPnpBase
{
public:
    static Action *New(const char *name, Service *service, int32_t tag);
    static Action *NewCopy(const Action &other, int32_t tag);
    Action() = default;
    ~Action() override;
    Action(const Action &) = delete;
    Action &operator=(const Action &) = delete;
    int32_t Construct(const char *name, Service *service, int32_t tag);

    Argument *GetArgument(const char *name) const;
    int32_t AddArgument(Argument *argument);
    int32_t SetArgumentValue(const char *name, const char *value);
    int32_t GetArgumentValue(const char *name, UString &out) const;
    int32_t VerifyArgumentValue(const char *name, const char *expected) const;
    int32_t SetOutArgumentsFromStateVariables();
    int32_t VerifyArguments(int32_t checkIn);
    int32_t SetError(uint32_t code, const char *description);
    int32_t GetSCPDXML(UXmlElementNode *parent) const;

    // --- SOAP control messages (bodies in actionsoap.cpp) ---
    // The envelope of a request and its empty action element; a derived
    // action may change the envelope or how its arguments are written.
    virtual int32_t CreateSoapRequest(UXmlElementNode **envelope, UXmlElementNode **request);
    virtual int32_t FormatArgsToRequest(UXmlElementNode *request);
    // Replaces *stream (deleting what it held) with a new stream holding the
    // request text.
    int32_t FormatSoapRequest(UMemoryStream **stream);
    // The response, or the fault when errorCode is above 0.
    int32_t FormatSoapResponse(UOutputStream *stream);
    static int32_t FormatSoapFault(uint32_t code, const char *description, UOutputStream *stream);
    // --- end of SOAP block ---

    const UString &GetName() const { return name; }
    Service *GetService() const { return service; }
    uint32_t GetErrorCode() const { return errorCode; }
    const UString &GetErrorDescription() const { return errorDescription; }
    int32_t GetTag() const { return tag; }
    void SetRequest(UHttpRequest *r) { request = r; }
    UHttpRequest *GetRequest() const { return request; }
    const UPtrArray &GetArguments() const { return arguments; }
    int32_t SetAccessPincode(const char *text) { return accessPincode.Construct(text); }
    const UString &GetAccessPincode() const { return accessPincode; }

private:
    UString name;
    Service *service = nullptr;
    UPtrArray arguments;
    uint32_t errorCode = 0;
    UString errorDescription;
    int32_t tag = -1;
    UHttpRequest *request = nullptr;
    UString accessPincode;
};

#endif

// Reading UPnP control messages: the SOAPAction header and request envelope
// that a hosted service receives, and the response or fault envelope that
// answers an action of the control point. The writers are on Action.
#ifndef UPNP_SOAP_SOAPREADER_H
#define UPNP_SOAP_SOAPREADER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

class Action;
class Service;
class UInputStream;
class UXmlElementNode;

namespace soap
{
constexpr char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr char kControlNs[] = "urn:schemas-upnp-org:control-1-0";
constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
} // namespace soap

class SoapReader : public CUPnpBase
{
public:
    // The action name of a SOAPAction value: double quotes trimmed from both
    // ends, then everything after the first "#". -10200 without "#".
    static int32_t ParseSoapActionHeader(const char *value, UString &actionName);

    // The envelope, Body and action element tests of an incoming request;
    // on success *actionElement points into root. -10200 on any failure,
    // which the hosted device answers with 400.
    static int32_t CheckRequestEnvelope(const UXmlElementNode *root, const char *actionName,
                                        const UString &serviceType, const UXmlElementNode **actionElement);

    // Sets the arguments of a fresh action copy from the children of the
    // request's action element. An argument that cannot be set gives the
    // action the error 402 "Invalid Args" and -10200.
    static int32_t FillActionFromRequest(Action &action, const UXmlElementNode *actionElement);

    // Reads the body of an action's answer into the action. `result` comes in
    // as the exchange's result and goes out as what the listener is to hear:
    // unchanged, the UPnP error code of a fault, the HTTP status (300 or
    // more, recorded on the action) of an answer that holds no fault, or
    // -10200 when the body is missing, is not XML, is a fault without a
    // UPnP error, or is an envelope whose Body holds neither the action's
    // response nor a fault. The return
    // value is the reading's own outcome (0, or the failing step's code).
    static int32_t ReadActionResponse(Action &action, UInputStream *body, int32_t &result);

    // The UPnP error of a Fault element stored on the action; -10200 (nothing
    // stored) when detail or UPnPError is missing.
    static int32_t ParseUPnPError(Action &action, const UXmlElementNode *fault);

    // The whole rest of a stream as text, refusing more than `limit` bytes.
    static int32_t ReadAll(UInputStream *in, UString &out, int64_t limit);
};

#endif

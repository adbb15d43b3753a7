// The SOAP messages that an action writes: the control point's request and a
// hosted service's response and fault.
#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"

namespace
{

// Debug texts of the envelope steps; the request and the response name the
// same steps differently.
struct EnvelopeTexts {
    // Each text is passed to UPNP_LOG_DEBUG as its format string, so none may contain a percent
    // sign.
    const char *create;
    const char *ns;
    const char *attribute;
    const char *body;
    const char *append;
};

// FormatSoapFault uses this set as well, so a failing fault envelope logs the request's wording.
constexpr EnvelopeTexts kRequestTexts = {"failed to create elementnode", "envelope setNamespaceuri error\n",
                                         "envelope Setattribute error\n", "failed to create body",
                                         "envelope addchild error\n"};
constexpr EnvelopeTexts kResponseTexts = {"failed to create evelope node", "failed to setnamespaceuri",
                                          "failed to set attribute", "failed to create body element",
                                          "general error"};

// s:Envelope with its encodingStyle, and s:Body inside it. On failure the
// envelope made so far is still handed back for the caller to delete.
int32_t NewEnvelope(const EnvelopeTexts &texts, UXmlElementNode **envelope, UXmlElementNode **body)
{
    *envelope = nullptr;
    *body = nullptr;
    // The envelope is handed to the caller as soon as it exists; the later error returns therefore
    // leave it alone, and deleting it here would make the caller delete it twice.
    UXmlElementNode *env = UXmlElementNode::NewNs("s", "Envelope");
    if (!env) {
        UPNP_LOG_DEBUG(texts.create);
        return UPNP_E_GENERAL;
    }
    *envelope = env;
    // The prefix "s" is bound once, on the envelope. Body and Fault use it without declaring it
    // again.
    if (env->SetNamespace("s", soap::kEnvelopeNs) != 0) {
        UPNP_LOG_DEBUG(texts.ns);
        return UPNP_E_GENERAL;
    }
    if (env->SetAttributeNs("s", "encodingStyle", soap::kEncodingNs) != 0) {
        UPNP_LOG_DEBUG(texts.attribute);
        return UPNP_E_GENERAL;
    }
    UXmlElementNode *b = UXmlElementNode::NewNs("s", "Body");
    if (!b) {
        UPNP_LOG_DEBUG(texts.body);
        return UPNP_E_GENERAL;
    }
    // A child belongs to the tree only once AppendChild has succeeded. Until then it must be
    // deleted here; afterwards it goes with the envelope.
    if (env->AppendChild(b) != 0) {
        delete b;
        UPNP_LOG_DEBUG(texts.append);
        return UPNP_E_GENERAL;
    }
    *body = b;
    return 0;
}

// A "u"-prefixed element bound to the service type, appended to parent.
int32_t AppendServiceElement(UXmlElementNode *parent, const char *name, const char *serviceType,
                             UXmlElementNode **out, const char *createText, const char *nsText,
                             const char *appendText)
{
    *out = nullptr;
    // The element handed back in out is owned by the tree, so callers must not delete it. It
    // remains null on failure, when the unattached element is deleted here.
    UXmlElementNode *e = UXmlElementNode::NewNs("u", name);
    if (!e) {
        UPNP_LOG_DEBUG(createText);
        return UPNP_E_GENERAL;
    }
    if (e->SetNamespace("u", serviceType) != 0) {
        delete e;
        UPNP_LOG_DEBUG(nsText);
        return UPNP_E_GENERAL;
    }
    if (parent->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG(appendText);
        return UPNP_E_GENERAL;
    }
    *out = e;
    return 0;
}

int32_t WriteText(UOutputStream *stream, const UString &text)
{
    // Empty text counts as written and does not touch the stream.
    if (text.GetSize() == 0)
        return 0;
    return stream->WriteBytes(text.c_str(), text.GetSize()) == 0 ? 0 : UPNP_E_GENERAL;
}

const char *ServiceTypeOf(const Service *service)
{
    // An action without a service gets an empty namespace text instead of a null dereference.
    return service ? TextOf(service->GetServiceType()) : "";
}

} // namespace

// The caller deletes the envelope whatever the result, since a failure may leave a partly built
// one behind. Both pointers should start as null, because the first check returns before writing
// either of them. The request element lives inside the envelope.
int32_t Action::CreateSoapRequest(UXmlElementNode **envelope, UXmlElementNode **request)
{
    if (!envelope || !request)
        return UPNP_E_GENERAL;
    *request = nullptr;
    UXmlElementNode *body = nullptr;
    if (NewEnvelope(kRequestTexts, envelope, &body) != 0)
        return UPNP_E_GENERAL;
    return AppendServiceElement(body, TextOf(name), ServiceTypeOf(service), request,
                                "failed to create request", "request setNamespaceuri error\n",
                                "body add child error\n");
}

int32_t Action::FormatArgsToRequest(UXmlElementNode *request)
{
    if (!request)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < arguments.GetSize(); ++i) {
        auto *arg = static_cast<const Argument *>(arguments.GetAt(i));
        UString direction;
        // The comparison works on a lower-case copy, so "IN" and "In" count as input and the
        // argument itself is unchanged. The whole word must match.
        if (direction.Assign(arg->GetDirection()) != 0 || direction.ToLowercase() != 0) {
            UPNP_LOG_ERROR("failed to convert string");
            continue;
        }
        if (std::strcmp(TextOf(direction), "in") != 0)
            continue;
        int32_t rc =
            UXmlHelper::AddTextElement(request, TextOf(arg->GetName()), TextOf(arg->GetValue()), nullptr);
        if (rc != 0) {
            UPNP_LOG_DEBUG("node add text error\n");
            return rc;
        }
    }
    return 0;
}

// Builds the envelope, fills in the input arguments and serializes the tree into a new memory
// stream. Each branch runs only if the ones before it succeeded, and all of them end at the single
// deletion of the envelope. Whatever went wrong, the caller sees UPNP_E_GENERAL.
int32_t Action::FormatSoapRequest(UMemoryStream **stream)
{
    UXmlElementNode *envelope = nullptr;
    UXmlElementNode *request = nullptr;
    int32_t rc = CreateSoapRequest(&envelope, &request);
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to create soap requetst");
    } else if (!request) {
        UPNP_LOG_DEBUG("failed create soap request");
        rc = UPNP_E_GENERAL;
    } else if (FormatArgsToRequest(request) != 0) {
        UPNP_LOG_DEBUG("failed to format args to request");
        rc = UPNP_E_GENERAL;
    } else if (!stream) {
        rc = UPNP_E_GENERAL;
    } else {
        // The caller's earlier stream is replaced, so the pointer must be null or own a stream.
        // This happens only after the request tree is complete; an earlier failure leaves the old
        // stream in place. After a later failure the new stream, possibly empty or half written,
        // still belongs to the caller.
        delete *stream;
        *stream = UMemoryStream::New(0);
        UString text;
        if (!*stream) {
            UPNP_LOG_DEBUG("failed to create stream");
            rc = UPNP_E_GENERAL;
        } else if (UXmlHelper::Serialize(envelope, text) != 0) {
            UPNP_LOG_DEBUG("failed to serialize xml");
            rc = UPNP_E_GENERAL;
        } else if ((*stream)->WriteString(soap::kXmlDeclaration) != 0 || WriteText(*stream, text) != 0) {
            rc = UPNP_E_GENERAL;
        }
    }
    delete envelope;
    return rc == 0 ? 0 : UPNP_E_GENERAL;
}

// Writes either the response or, when errorCode is positive, the fault in its place. The fault
// branch may come before the null check because FormatSoapFault checks the stream itself.
int32_t Action::FormatSoapResponse(UOutputStream *stream)
{
    if (errorCode > 0)
        return FormatSoapFault(errorCode, TextOf(errorDescription), stream);
    if (!stream)
        return UPNP_E_GENERAL;
    UXmlElementNode *envelope = nullptr;
    UXmlElementNode *body = nullptr;
    int32_t rc = NewEnvelope(kResponseTexts, &envelope, &body);
    UXmlElementNode *response = nullptr;
    UString responseName;
    // The element is named after the action: "Browse" is answered by "BrowseResponse".
    if (rc == 0 && (responseName.Assign(name) != 0 || responseName.Append("Response") != 0)) {
        UPNP_LOG_DEBUG("general error");
        rc = UPNP_E_GENERAL;
    }
    if (rc == 0)
        rc = AppendServiceElement(body, TextOf(responseName), ServiceTypeOf(service), &response,
                                  "failed to create resp element", "failed to setnamespaceuri",
                                  "general error");
    // With rc in the loop condition, the first argument that fails ends the loop, and the steps
    // below are skipped as far as the envelope's deletion.
    for (int32_t i = 0; rc == 0 && i < arguments.GetSize(); ++i) {
        auto *arg = static_cast<const Argument *>(arguments.GetAt(i));
        if (arg->GetDirection().StartsWithAt("out", false, 0) != 1)
            continue;
        // New() splits "prefix:local" names; the empty text child keeps an
        // empty value as a start and an end tag, as control points expect.
        UXmlElementNode *e = UXmlElementNode::New(TextOf(arg->GetName()));
        UXmlTextNode *value = UXmlTextNode::New(TextOf(arg->GetValue()));
        // Only one of the two may have been created; deleting the null one does nothing.
        if (!e || !value) {
            delete e;
            delete value;
            UPNP_LOG_DEBUG("failed to create element");
            rc = UPNP_E_GENERAL;
        } else if (e->AppendChild(value) != 0) {
            delete e;
            delete value;
            UPNP_LOG_DEBUG("general error");
            rc = UPNP_E_GENERAL;
        } else if (response->AppendChild(e) != 0) {
            // The text node already belongs to e here, so deleting it separately would free it
            // twice.
            delete e;
            UPNP_LOG_DEBUG("general error");
            rc = UPNP_E_GENERAL;
        }
    }
    UString text;
    // The whole message is serialized before the first byte is written, so a failure while
    // building it leaves the stream untouched and only a failing write can leave part of a
    // message.
    if (rc == 0 && UXmlHelper::Serialize(envelope, text) != 0) {
        UPNP_LOG_DEBUG("failed to serialize xml");
        rc = UPNP_E_GENERAL;
    }
    if (rc == 0 && (stream->WriteString(soap::kXmlDeclaration) != 0 || WriteText(stream, text) != 0))
        rc = UPNP_E_GENERAL;
    delete envelope;
    return rc;
}

// Builds Fault with faultcode, faultstring and detail, and inside detail a UPnPError with the code
// and description. Code 401 with "Invalid Action" becomes errorCode "401" and that text as
// errorDescription. Each step runs only while rc is 0, so a failure falls through to the common
// clean-up. Unlike the response, the fault is written without the XML declaration.
int32_t Action::FormatSoapFault(uint32_t code, const char *description, UOutputStream *stream)
{
    if (!stream)
        return UPNP_E_GENERAL;
    UXmlElementNode *envelope = nullptr;
    UXmlElementNode *body = nullptr;
    int32_t rc = NewEnvelope(kRequestTexts, &envelope, &body);
    UXmlElementNode *fault = nullptr;
    UXmlElementNode *detail = nullptr;
    UXmlElementNode *error = nullptr;
    if (rc == 0) {
        fault = UXmlElementNode::NewNs("s", "Fault");
        if (!fault || body->AppendChild(fault) != 0) {
            delete fault;
            fault = nullptr;
            rc = UPNP_E_GENERAL;
        }
    }
    // In SOAP 1.1 the children of Fault carry no prefix, but the value "s:Client" is a qualified
    // name and relies on the envelope's binding of "s".
    if (rc == 0)
        rc = UXmlHelper::AddTextElement(fault, "faultcode", "s:Client", nullptr);
    if (rc == 0)
        rc = UXmlHelper::AddTextElement(fault, "faultstring", "UPnPError", nullptr);
    if (rc == 0) {
        detail = UXmlElementNode::NewNs(nullptr, "detail");
        if (!detail || fault->AppendChild(detail) != 0) {
            // The pointer is stale after this deletion; the rc checks keep the later steps from
            // using it. The same holds for error below.
            delete detail;
            rc = UPNP_E_GENERAL;
        }
    }
    if (rc == 0) {
        error = UXmlElementNode::NewNs(nullptr, "UPnPError");
        // A null prefix makes this the default namespace, so the unprefixed errorCode and
        // errorDescription inside fall under it too.
        if (!error || error->SetNamespace(nullptr, soap::kControlNs) != 0 ||
            detail->AppendChild(error) != 0) {
            delete error;
            rc = UPNP_E_GENERAL;
        }
    }
    UString codeText;
    if (rc == 0 && UInt64ToString(code, codeText) != 0)
        rc = UPNP_E_GENERAL;
    if (rc == 0)
        rc = UXmlHelper::AddTextElement(error, "errorCode", TextOf(codeText), nullptr);
    if (rc == 0)
        rc = UXmlHelper::AddTextElement(error, "errorDescription", description, nullptr);
    UString text;
    if (rc == 0 && UXmlHelper::Serialize(envelope, text) != 0)
        rc = UPNP_E_GENERAL;
    if (rc == 0)
        rc = WriteText(stream, text);
    if (rc != 0)
        UPNP_LOG_DEBUG("general error");
    // This frees the whole tree on success and failure alike; elements that never joined it were
    // deleted at the step that failed.
    delete envelope;
    return rc;
}

/*
 * Turns SOAP control messages into state on an Action and checks the envelopes that carry them.
 * For a request, CheckRequestEnvelope finds the action element by the name from the SOAPAction
 * header, and FillActionFromRequest stores that element's children as arguments; the element lies
 * inside the parsed tree, so the tree must live until the arguments are filled in. For an answer,
 * ReadActionResponse does the whole chain itself: read, parse, check the envelope, then take
 * either the fault or the response. Nothing is kept between calls: results go into the caller's
 * action and output parameters.
 */
#include "upnp/soap/soapreader.h"

#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/action.h"
#include "upnp/description/service.h"

namespace
{

// Nodes that are not elements, such as whitespace between tags, are skipped. A null parent gives
// null, so a caller can pass in the result of a failed lookup unchecked.
const UXmlElementNode *FirstChildElement(const UXmlElementNode *e)
{
    for (int i = 0; e && i < e->GetChildren().GetSize(); ++i) {
        if (const UXmlElementNode *child = e->GetChildAt(i)->ToElement())
            return child;
    }
    return nullptr;
}

// The first text child, or "" when the element has none.
const char *FirstText(const UXmlElementNode *e)
{
    // The element is dereferenced at once, so unlike FirstChildElement this needs a non-null
    // argument; both callers test the child first.
    for (int i = 0; i < e->GetChildren().GetSize(); ++i) {
        if (const UXmlTextNode *t = e->GetChildAt(i)->ToText())
            return TextOf(t->GetText());
    }
    return "";
}

// Only the text is lowercased, so the expected string must already be in lower case, as the
// namespace constants are. A failed conversion counts as a mismatch.
bool LowerEquals(const UString &text, const char *expected)
{
    UString lower;
    return text.ToLowercase(lower) == 0 && std::strcmp(TextOf(lower), expected) == 0;
}

// The SOAP 1.1 envelope as an answer must carry it: name, namespace and
// encodingStyle, each compared without regard to case.
bool IsResponseEnvelope(const UXmlElementNode *root)
{
    // Local name and namespace are compared, not the prefix, so s:Envelope and SOAP-ENV:Envelope
    // pass alike when bound to the same namespace.
    if (!LowerEquals(root->GetLocalName(), "envelope"))
        return false;
    const UString *ns = root->GetNamespaceUri();
    if (!ns || !LowerEquals(*ns, soap::kEnvelopeNs))
        return false;
    UXmlAttribute *style = nullptr;
    if (UXmlHelper::FindNodeAttribute(root, "encodingStyle", &style, "") != 0 || !style)
        return false;
    return LowerEquals(style->GetValue(), soap::kEncodingNs);
}

// The service type and the response's namespace agree up to the version
// after their last colon, when both have it at the same place.
bool NamespaceMatches(const UString &serviceType, const UString &ns)
{
    UString type;
    UString uri;
    if (serviceType.ToLowercase(type) != 0 || ns.ToLowercase(uri) != 0)
        return false;
    // For "urn:a:1" and "urn:a:2" both last colons are at 5, both strings are cut to "urn:a", and
    // they match although the versions differ.
    int32_t k = type.ReverseFindChar(':', 0, false);
    int32_t m = uri.ReverseFindChar(':', 0, false);
    if (k > 0 && type.resize(k) != 0) {
        UPNP_LOG_DEBUG("CP Namespace string resize failure!");
        return false;
    }
    // With the colons at different places the response's namespace stays whole and must equal the
    // already shortened service type.
    if (m > 0 && m == k && uri.resize(m) != 0) {
        UPNP_LOG_DEBUG("Dms Namespace string resize failure!");
        return false;
    }
    return std::strcmp(TextOf(type), TextOf(uri)) == 0;
}

} // namespace

int32_t SoapReader::ParseSoapActionHeader(const char *value, UString &actionName)
{
    UString text;
    if (!value || text.Construct(value) != 0 || text.Trim("\"") != 0)
        return UPNP_E_GENERAL;
    // After the quotes are trimmed, "urn:x:1#Browse" has its hash at 7, so the name is copied from
    // offset 8. A value that ends in the hash has no name to give; CheckRequestEnvelope refuses an
    // empty one.
    int32_t hash = text.FindCharFrom('#', 0);
    if (hash < 0) {
        UPNP_LOG_DEBUG("bad request");
        return UPNP_E_GENERAL;
    }
    return actionName.Construct(text.c_str() + hash + 1) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t SoapReader::CheckRequestEnvelope(const UXmlElementNode *root, const char *actionName,
                                         const UString &serviceType, const UXmlElementNode **actionElement)
{
    // The output is cleared before the remaining tests and set only after the last one, so a
    // failed check cannot leave a stale element behind.
    if (!actionElement)
        return UPNP_E_GENERAL;
    *actionElement = nullptr;
    // An empty name is a prefix of every name, so it must be refused before the prefix comparison
    // with the element below.
    if (!root || !actionName || !*actionName)
        return UPNP_E_GENERAL;
    if (root->GetLocalName().StartsWithAt("Envelope", true, 0) != 1)
        return UPNP_E_GENERAL;
    const UString *ns = root->GetNamespaceUri();
    if (!ns || ns->StartsWithAt(soap::kEnvelopeNs, false, 0) != 1)
        return UPNP_E_GENERAL;
    UXmlAttribute *style = nullptr;
    if (UXmlHelper::FindNodeAttribute(root, "encodingStyle", &style, "") != 0 || !style ||
        style->GetValue().StartsWithAt(soap::kEncodingNs, false, 0) != 1)
        return UPNP_E_GENERAL;
    const UXmlElementNode *body = UXmlHelper::GetChildNode(root, "Body", "");
    // A missing Body needs no test of its own: null goes in, null comes out, and the next
    // condition refuses it.
    const UXmlElementNode *element = FirstChildElement(body);
    if (!element || element->GetLocalName().StartsWithAt(actionName, true, 0) != 1)
        return UPNP_E_GENERAL;
    const UString *elementNs = element->GetNamespaceUri();
    // An empty service type would match every namespace as a prefix, hence the size test first.
    if (serviceType.GetSize() == 0 || !elementNs ||
        elementNs->StartsWithAt(serviceType.c_str(), false, 0) != 1)
        return UPNP_E_GENERAL;
    *actionElement = element;
    return 0;
}

int32_t SoapReader::FillActionFromRequest(Action &action, const UXmlElementNode *actionElement)
{
    if (!actionElement)
        return UPNP_E_GENERAL;
    // The renaming below must stay limited to Browse: ContentDirectory's Search, for one, has a
    // real ContainerID argument.
    const bool browse = std::strcmp(TextOf(action.GetName()), "Browse") == 0;
    for (int i = 0; i < actionElement->GetChildren().GetSize(); ++i) {
        const UXmlElementNode *child = actionElement->GetChildAt(i)->ToElement();
        if (!child)
            continue;
        const char *argName = TextOf(child->GetLocalName());
        // Some clients name Browse's first argument after the container.
        if (browse && std::strcmp(argName, "ContainerID") == 0)
            argName = "ObjectID";
        // Arguments are stored as they are met, so those before a failing child stay set; the
        // action is complete only when this method returns 0.
        if (action.SetArgumentValue(argName, FirstText(child)) != 0) {
            action.SetError(402, "Invalid Args");
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}

int32_t SoapReader::ParseUPnPError(Action &action, const UXmlElementNode *fault)
{
    const UXmlElementNode *detail = UXmlHelper::GetChildNode(fault, "detail", "");
    const UXmlElementNode *error = UXmlHelper::GetChildNode(detail, "UPnPError", nullptr);
    if (!detail || !error)
        return UPNP_E_GENERAL;
    // 501, UPnP's "Action Failed", stands when errorCode is missing, empty, not a number or not
    // above 0. An errorCode of "714" replaces it with 714.
    int32_t code = 501;
    UString text;
    if (UXmlHelper::GetChildNodeText(error, "errorCode", text, "") == 0 && text.GetSize() > 0) {
        int32_t parsed = 0;
        // A code of 0 or below would reach the listener as success.
        if (text.ToInteger(parsed, true) == 0 && parsed > 0)
            code = parsed;
    }
    UString description;
    // The description is optional: a failed lookup does not keep the code from being stored.
    UXmlHelper::GetChildNodeText(error, "errorDescription", description, "");
    return action.SetError(static_cast<uint32_t>(code), TextOf(description));
}

int32_t SoapReader::ReadAll(UInputStream *in, UString &out, int64_t limit)
{
    out.Construct(nullptr);
    if (!in)
        return UPNP_E_GENERAL;
    char chunk[4096];
    int64_t total = 0;
    for (;;) {
        int32_t got = 0;
        if (in->Read(chunk, static_cast<int32_t>(sizeof chunk), &got) != 0 || got <= 0)
            break;
        total += got;
        // Tested before appending, so the text never grows past the limit. With a limit of 10000
        // and full chunks, the totals 4096 and 8192 pass, and 12288 is refused with 8192 bytes in
        // the output.
        if (total > limit)
            return UPNP_E_GENERAL;
        // The last index is inclusive: a full chunk is the range 0 to 4095. The loop's exit test
        // guarantees at least one byte here, so the index cannot become -1.
        if (out.AppendRange(chunk, 0, got - 1) != 0)
            return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t SoapReader::ReadActionResponse(Action &action, UInputStream *body, int32_t &result)
{
    // An exchange that has already failed keeps its result, and its body is not read.
    if (result != 0)
        return 0;
    // A missing or unreadable body is a failed action, whatever the HTTP
    // status said: the listener must not take it for success.
    if (!body) {
        UPNP_LOG_ERROR("null action response");
        result = UPNP_E_GENERAL;
        return 0;
    }
    UString text;
    UXmlElementNode *root = nullptr;
    int32_t rc = ReadAll(body, text, UXmlParser::kDefaultMaxDocumentSize);
    if (rc == 0) {
        UXmlParser parser(0);
        rc = parser.Parse(TextOf(text), &root);
        if (rc == 0 && !root)
            rc = UPNP_E_GENERAL;
    }
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to parse body");
        // The tree belongs to this method, not to the parser. This also frees whatever a failed
        // parse left behind; deleting null does nothing.
        delete root;
        result = UPNP_E_GENERAL;
        return rc;
    }

    // Two results are kept apart: trouble with storing or verifying arguments goes into the
    // outcome, while faults and mismatched answers go into the listener's result.
    int32_t outcome = 0;
    const UXmlElementNode *bodyElement = nullptr;
    const UXmlElementNode *fault = nullptr;
    const UXmlElementNode *response = nullptr;
    if (!IsResponseEnvelope(root)) {
        // Kept lenient: an answer outside the envelope rules is not read,
        // and the listener hears the exchange's result.
        UPNP_LOG_DEBUG("soap envelope not valid");
    } else if (!(bodyElement = UXmlHelper::GetChildNode(root, "Body", ""))) {
        // Neither an answer nor a fault: taking it for success would hand
        // the listener empty values as if the device had sent them.
        UPNP_LOG_DEBUG("soap envelope without body");
        result = UPNP_E_GENERAL;
    } else if ((fault = UXmlHelper::GetChildNode(bodyElement, "Fault", ""))) {
        // The fault is looked for before the response because it is itself a child element of
        // Body: taken for a response it would fail as a wrong name, and its UPnP error code would
        // be lost.
        UPNP_LOG_ERROR("soap response error");
        // A fault without a UPnP error is still a failed action.
        result =
            ParseUPnPError(action, fault) == 0 ? static_cast<int32_t>(action.GetErrorCode()) : UPNP_E_GENERAL;
    } else if (!(response = FirstChildElement(bodyElement))) {
        UPNP_LOG_DEBUG("action name is not identical");
        result = UPNP_E_GENERAL;
    } else {
        UString expected;
        UString expectedLower;
        UString gotLower;
        const UString *ns = response->GetNamespaceUri();
        const Service *service = action.GetService();
        // For Browse the expected name becomes "browseresponse", compared with the element's
        // lowercased name. A string step that fails is treated like a wrong name.
        if (expected.Assign(action.GetName()) != 0 || expected.Append("Response") != 0 ||
            expected.ToLowercase(expectedLower) != 0 || response->GetLocalName().ToLowercase(gotLower) != 0 ||
            std::strcmp(TextOf(expectedLower), TextOf(gotLower)) != 0) {
            UPNP_LOG_DEBUG("action name is not identical");
            result = UPNP_E_GENERAL;
        } else if (!ns || !service || !NamespaceMatches(service->GetServiceType(), *ns)) {
            UPNP_LOG_DEBUG("failed to match namespace");
            result = UPNP_E_GENERAL;
        } else {
            bool allSet = true;
            // The first argument that cannot be set ends the loop, so its code is the one
            // returned.
            for (int i = 0; i < response->GetChildren().GetSize() && allSet; ++i) {
                const UXmlElementNode *child = response->GetChildAt(i)->ToElement();
                if (!child)
                    continue;
                int32_t set = action.SetArgumentValue(TextOf(child->GetLocalName()), FirstText(child));
                if (set != 0) {
                    UPNP_LOG_DEBUG("faile to set argvalue");
                    outcome = set;
                    allSet = false;
                }
            }
            // Verified only when each child element was stored, so that this code cannot replace
            // that of a failed argument.
            if (allSet)
                outcome = action.VerifyArguments(0);
        }
    }
    // Body, fault, response and namespace all point into this tree, so it can be freed only after
    // the last of them has been used.
    delete root;
    // An HTTP failure (recorded on the action by the invoke task) whose body
    // was no UPnP fault is still a failure.
    if (result == 0 && action.GetErrorCode() >= 300)
        result = static_cast<int32_t>(action.GetErrorCode());
    return outcome;
}

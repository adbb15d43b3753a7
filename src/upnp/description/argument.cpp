/*
 * Builds an argument, copies it and writes it as an SCPD element. Both factories go through
 * Construct, so an object is handed out only when its texts were stored. The value stays out of
 * construction: it arrives later through SetValue and is not written to the SCPD, which describes
 * the argument and not a call.
 */
#include "upnp/description/argument.h"

#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/statevariable.h"

Argument *Argument::New(const char *name, const char *direction, StateVariable *related, int32_t retval)
{
    auto *a = new (std::nothrow) Argument();
    if (a && a->Construct(name, direction, related, retval) != 0) {
        delete a;
        return nullptr;
    }
    return a;
}

// The copy starts without a value, since New takes none; it points to the same state variable as
// the original.
Argument *Argument::NewCopy(const Argument &other)
{
    return New(TextOf(other.name), TextOf(other.direction), other.relatedStateVariable, other.isRetval);
}

int32_t Argument::Construct(const char *nameText, const char *directionText, StateVariable *related,
                            int32_t retval)
{
    if (name.Construct(nameText) != 0 || direction.Construct(directionText) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    relatedStateVariable = related;
    isRetval = retval;
    return 0;
}

int32_t Argument::SetValue(const char *text)
{
    if (value.Construct(text) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t Argument::GetSCPDXML(UXmlElementNode *parent) const
{
    UXmlElementNode *e = UXmlElementNode::NewNs(nullptr, "argument");
    // Until AppendChild succeeds nobody else holds the element, so it is deleted here; after that
    // the parent's tree has it and the later failure path must not delete it.
    if (!parent || !e || parent->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // An argument with no state variable still gets the element, with empty text.
    const char *related = relatedStateVariable ? TextOf(relatedStateVariable->GetName()) : "";
    if (UXmlHelper::AddTextElement(e, "name", TextOf(name), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "direction", TextOf(direction), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "relatedStateVariable", related, nullptr) != 0 ||
        (isRetval && UXmlHelper::AddTextElement(e, "retval", nullptr, nullptr) != 0)) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

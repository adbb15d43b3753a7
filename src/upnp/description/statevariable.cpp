/*
 * Keeps the value, validation rules and event timing of one state variable and writes its SCPD
 * entry. SetValue is the path for new values: it drops repeats, passes the text through
 * ValidateValue and stores it only when that accepts. IsEvented and IsEventDue tell a sender
 * whether and when to notify, the second from the interval that SetModeration sets. GetSCPDXML
 * turns the description fields into a stateVariable element under a parent the caller supplies.
 */
#include "upnp/description/statevariable.h"

#include <cstring>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "platform_dependence/posix/mos.h"

StateVariable::StateVariable(Service *owner) : service(owner) {}

StateVariable::~StateVariable()
{
    // The range and the strings in allowedValues are owned here. The array holds untyped pointers,
    // so each is cast back for the UString destructor to run.
    delete allowedRange;
    for (int32_t i = allowedValues.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(allowedValues.GetAt(i));
    allowedValues.RemoveAll();
}

void StateVariable::SetAllowedRange(AllowedValueRange *range)
{
    // Takes ownership of the new range. It must not be the pointer already held, since that one is
    // deleted first; null just clears the range.
    delete allowedRange;
    allowedRange = range;
}

int32_t StateVariable::SetValue(const char *text)
{
    if (!text)
        return UPNP_E_GENERAL;
    // A repeated non-empty value succeeds without being validated again. An empty stored value
    // skips this shortcut, so a first empty text still meets the allowed list.
    if (value.GetSize() > 0 && std::strcmp(TextOf(value), text) == 0)
        return 0;
    int32_t rc = ValidateValue(text);
    if (rc != 0)
        return rc;
    if (value.Construct(text) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t StateVariable::ValidateValue(const char *text)
{
    UString type;
    if (dataType.ToLowercase(type) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // Only a string variable with a list can refuse a text. Other types pass here, and
    // allowedRange is not consulted.
    if (std::strcmp(TextOf(type), "string") != 0 || allowedValues.GetSize() == 0)
        return 0;
    for (int32_t i = 0; i < allowedValues.GetSize(); ++i) {
        const UString *allowed = static_cast<const UString *>(allowedValues.GetAt(i));
        if (std::strcmp(TextOf(*allowed), text ? text : "") == 0)
            return 0;
    }
    return UPNP_E_GENERAL;
}

int32_t StateVariable::IsEvented(int32_t forLastChange) const
{
    if (!forLastChange)
        return sendEvents;
    // The LastChange question selects the opposite group: variables that are not evented
    // themselves, less the A_ARG_TYPE_ ones, which merely type action arguments. With sendEvents 1
    // the answers are 1 for direct events and 0 for LastChange.
    return !sendEvents && std::strncmp(TextOf(name), "A_ARG_TYPE_", 11) != 0 ? 1 : 0;
}

int32_t StateVariable::SetModeration(uint64_t ms)
{
    if (!sendEvents)
        return UPNP_E_GENERAL;
    eventInterval = ms;
    return 0;
}

int32_t StateVariable::IsEventDue()
{
    // Widened before the multiplication so the product is computed in 64 bits.
    uint64_t now = static_cast<uint64_t>(MGetTime()) * 1000;
    // With lastEventTime 10000 and an interval of 2000, a call at 11000 gets 0 and one at 12000
    // gets 1. Interval 0 means no moderation.
    if (eventInterval != 0 && lastEventTime + eventInterval > now)
        return 0;
    // A positive answer uses up the slot, so ask only when an event will really be sent.
    lastEventTime = now;
    return 1;
}

int32_t StateVariable::GetSCPDXML(UXmlElementNode *parent) const
{
    UXmlElementNode *e = UXmlElementNode::NewNs(nullptr, "stateVariable");
    // Until AppendChild succeeds the element belongs to this function; afterwards it goes with the
    // parent and must not be deleted here.
    if (!parent || !e || parent->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    bool ok = e->SetAttribute("sendEvents", sendEvents ? "yes" : "no") == 0 &&
              UXmlHelper::AddTextElement(e, "name", TextOf(name), nullptr) == 0 &&
              UXmlHelper::AddTextElement(e, "dataType", TextOf(dataType), nullptr) == 0;
    if (ok && defaultValue.GetSize() > 0)
        ok = UXmlHelper::AddTextElement(e, "defaultValue", TextOf(defaultValue), nullptr) == 0;
    // A value list takes precedence: the range is written only when the list is empty.
    if (ok && allowedValues.GetSize() > 0) {
        UXmlElementNode *list = UXmlElementNode::NewNs(nullptr, "allowedValueList");
        ok = list && e->AppendChild(list) == 0;
        if (!ok)
            delete list;
        for (int32_t i = 0; ok && i < allowedValues.GetSize(); ++i)
            ok = UXmlHelper::AddTextElement(list, "allowedValue",
                                            TextOf(*static_cast<const UString *>(allowedValues.GetAt(i))),
                                            nullptr) == 0;
    } else if (ok && allowedRange) {
        UXmlElementNode *range = UXmlElementNode::NewNs(nullptr, "allowedValueRange");
        ok = range && e->AppendChild(range) == 0;
        if (!ok)
            delete range;
        ok = ok && UXmlHelper::AddTextElement(range, "minimum", std::to_string(allowedRange->minimum).c_str(),
                                              nullptr) == 0;
        ok = ok && UXmlHelper::AddTextElement(range, "maximum", std::to_string(allowedRange->maximum).c_str(),
                                              nullptr) == 0;
        // A step of -1 stands for absent and is left out rather than written.
        if (ok && allowedRange->step != -1)
            ok = UXmlHelper::AddTextElement(range, "step", std::to_string(allowedRange->step).c_str(),
                                            nullptr) == 0;
    }
    if (!ok) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

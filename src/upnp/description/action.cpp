/*
 * Holds one service action: its name, the arguments it owns, a service pointer it does not delete,
 * a tag and the last error. New builds an action without arguments for AddArgument to fill, while
 * NewCopy clones one together with its arguments. Values are then read and set by argument name,
 * and GetSCPDXML writes the action out as XML. GetArgument, and with it GetArgumentValue and
 * VerifyArgumentValue, ignores letter case, while SetArgumentValue needs the exact spelling.
 */
#include "upnp/description/action.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/argument.h"
#include "upnp/description/statevariable.h"

Action *Action::New(const char *name, Service *service, int32_t tag)
{
    auto *a = new (std::nothrow) Action();
    if (a && a->Construct(name, service, tag) != 0) {
        delete a;
        return nullptr;
    }
    return a;
}

Action *Action::NewCopy(const Action &other, int32_t tag)
{
    // The copy shares the service pointer and takes the tag given here; the error code and text of
    // the original are not carried over.
    Action *a = New(TextOf(other.name), other.service, tag);
    if (!a)
        return nullptr;
    for (int32_t i = 0; i < other.arguments.GetSize(); ++i) {
        Argument *copy = Argument::NewCopy(*static_cast<const Argument *>(other.arguments.GetAt(i)));
        // Until Add succeeds the copy belongs to nobody, so it is deleted by itself; the arguments
        // already added go with the action.
        if (!copy || a->arguments.Add(copy) != 0) {
            delete copy;
            delete a;
            return nullptr;
        }
    }
    return a;
}

Action::~Action()
{
    for (int32_t i = arguments.GetSize() - 1; i >= 0; --i)
        delete static_cast<Argument *>(arguments.GetAt(i));
    arguments.RemoveAll();
}

int32_t Action::Construct(const char *nameText, Service *owner, int32_t tagValue)
{
    if (name.Construct(nameText) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    service = owner;
    tag = tagValue;
    return 0;
}

int32_t Action::AddArgument(Argument *argument)
{
    if (!argument)
        return UPNP_E_GENERAL;
    // On success the action owns the argument and deletes it in its destructor; on a non-zero
    // result the caller still has it.
    return arguments.Add(argument);
}

Argument *Action::GetArgument(const char *wanted) const
{
    UString key;
    // Both sides are lowercased, so "instanceid" finds an argument named "InstanceID"; of two
    // names that differ only in case, the first in the list wins.
    if (key.Construct(wanted) != 0 || key.ToLowercase() != 0) {
        UPNP_LOG_ERROR("convert string error");
        return nullptr;
    }
    for (int32_t i = 0; i < arguments.GetSize(); ++i) {
        auto *arg = static_cast<Argument *>(arguments.GetAt(i));
        UString lower;
        if (arg->GetName().ToLowercase(lower) != 0) {
            UPNP_LOG_ERROR("convert string error");
            continue;
        }
        if (std::strcmp(TextOf(lower), TextOf(key)) == 0)
            return arg;
    }
    return nullptr;
}

int32_t Action::SetArgumentValue(const char *wanted, const char *value)
{
    UString key;
    if (key.Construct(wanted) != 0) {
        UPNP_LOG_ERROR("failed to construct name");
        return UPNP_E_GENERAL;
    }
    for (int32_t i = 0; i < arguments.GetSize(); ++i) {
        auto *arg = static_cast<Argument *>(arguments.GetAt(i));
        // Exact comparison here: "volume" does not match "Volume" and ends in UPNP_E_GENERAL with
        // nothing changed.
        if (std::strcmp(TextOf(arg->GetName()), TextOf(key)) == 0)
            return arg->SetValue(value);
    }
    return UPNP_E_GENERAL;
}

int32_t Action::GetArgumentValue(const char *wanted, UString &out) const
{
    Argument *arg = GetArgument(wanted);
    if (!arg)
        return UPNP_E_GENERAL;
    return out.Assign(arg->GetValue()) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t Action::VerifyArgumentValue(const char *wanted, const char *expected) const
{
    UString got;
    int32_t rc = GetArgumentValue(wanted, got);
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return rc;
    }
    // An empty value matches only an empty expected text: "" against "" gives 0, "" against "1"
    // fails. A null expected text fails whatever the value.
    if (!expected || got.GetSize() == 0)
        return expected && !*expected ? 0 : UPNP_E_GENERAL;
    return got.StartsWithAt(expected, true, 0) == 1 ? 0 : UPNP_E_GENERAL;
}

int32_t Action::SetOutArgumentsFromStateVariables()
{
    for (int32_t i = 0; i < arguments.GetSize(); ++i) {
        auto *arg = static_cast<Argument *>(arguments.GetAt(i));
        // Arguments without a related state variable, or whose direction does not begin with
        // "out", keep their value.
        if (arg->GetDirection().StartsWithAt("out", true, 0) != 1 || !arg->GetRelatedStateVariable())
            continue;
        SetArgumentValue(TextOf(arg->GetName()), TextOf(arg->GetRelatedStateVariable()->GetValue()));
    }
    return 0;
}

int32_t Action::VerifyArguments(int32_t checkIn)
{
    const char *wanted = checkIn ? "in" : "out";
    bool found = false;
    for (int32_t i = 0; i < arguments.GetSize() && !found; ++i) {
        auto *arg = static_cast<Argument *>(arguments.GetAt(i));
        UString lower;
        if (lower.Assign(arg->GetDirection()) != 0) {
            UPNP_LOG_ERROR("failed to construct string");
            continue;
        }
        if (lower.ToLowercase() != 0) {
            UPNP_LOG_DEBUG("failed to lowercase string");
            continue;
        }
        found = std::strcmp(TextOf(lower), wanted) == 0;
    }
    if (!found)
        SetError(0, "");
    return 0;
}

int32_t Action::SetError(uint32_t code, const char *description)
{
    errorCode = code;
    errorDescription.Construct(description);
    return 0;
}

int32_t Action::GetSCPDXML(UXmlElementNode *parent) const
{
    UXmlElementNode *e = UXmlElementNode::NewNs(nullptr, "action");
    // Until it hangs under the parent, the element is this method's to delete. After that the
    // parent's tree holds it, so later failures return without deleting it and leave a partial
    // action element behind.
    if (!parent || !e || parent->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (UXmlHelper::AddTextElement(e, "name", TextOf(name), nullptr) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    UXmlElementNode *list = UXmlElementNode::NewNs(nullptr, "argumentList");
    if (!list || e->AppendChild(list) != 0) {
        delete list;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    for (int32_t i = 0; i < arguments.GetSize(); ++i) {
        if (static_cast<const Argument *>(arguments.GetAt(i))->GetSCPDXML(list) != 0)
            return UPNP_E_GENERAL;
    }
    return 0;
}

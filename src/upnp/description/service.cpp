/*
 * Models one service of a device and converts it from and to its SCPD document. SetSCPDXML parses
 * the document and fills the state table first, then the actions, whose arguments are tied to
 * state variables by name. GetSCPDXML writes the model out again, and GetDescription adds the
 * service's entry to a device description. The service owns its actions and variables: the find
 * methods hand out pointers that are void after Clear, which runs before each read and on
 * destruction.
 */
#include "upnp/description/service.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/statevariable.h"

namespace
{

// One test for both a missing and an empty element, so callers can pass the result of GetChildNode
// unchecked.
bool HasChildNodes(const UXmlElementNode *e)
{
    return e && e->GetChildren().GetSize() > 0;
}

// Lower-cased copy for the case-blind name lookups; false when it cannot be made.
bool Lower(const char *text, UString &out)
{
    return out.Construct(text) == 0 && out.ToLowercase() == 0;
}

} // namespace

Service *Service::New(DeviceData *owner, const char *type, const char *id)
{
    auto *s = new (std::nothrow) Service();
    if (s && s->Construct(owner, type, id) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

Service::~Service()
{
    Clear();
    DropEventTask();
}

int32_t Service::Construct(DeviceData *owner, const char *type, const char *id)
{
    device = owner;
    int32_t rc = serviceType.Construct(type);
    if (rc == 0)
        rc = serviceId.Construct(id);
    // The URLs start from null text and are filled later, by SetURLs, which replaces them, or by
    // InitURLs, which appends.
    if (rc == 0)
        rc = scpdUrl.Construct(nullptr);
    if (rc == 0)
        rc = controlUrl.Construct(nullptr);
    if (rc == 0)
        rc = eventSubUrl.Construct(nullptr);
    if (rc != 0)
        UPNP_LOG_DEBUG("general error");
    return rc;
}

int32_t Service::SetURLs(const char *scpd, const char *control, const char *eventSub)
{
    if (scpdUrl.Construct(scpd) != 0 || controlUrl.Construct(control) != 0 ||
        eventSubUrl.Construct(eventSub) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

void Service::Clear()
{
    // Eventing goes first, while the variables still exist. Actions go before the state variables
    // because their arguments were created with pointers to them.
    ClearEventing();
    for (int32_t i = actions.GetSize() - 1; i >= 0; --i)
        delete static_cast<Action *>(actions.GetAt(i));
    actions.RemoveAll();
    for (int32_t i = stateVariables.GetSize() - 1; i >= 0; --i)
        delete static_cast<StateVariable *>(stateVariables.GetAt(i));
    stateVariables.RemoveAll();
}

// Appends the name, the UDN and a fixed tail to whatever each URL already holds: with "/" set
// before, name "a" and UDN "b", scpdUrl becomes "/a/b/scpd.xml". A second call would append the
// path again, so call it once for each base.
int32_t Service::InitURLs(const char *name, const char *deviceUdn)
{
    UString *fields[] = {&scpdUrl, &controlUrl, &eventSubUrl};
    const char *tails[] = {"/scpd.xml", "/control.xml", "/event.xml"};
    for (int i = 0; i < 3; ++i) {
        if (fields[i]->Append(name) != 0 || fields[i]->Append("/") != 0 ||
            fields[i]->Append(deviceUdn) != 0 || fields[i]->Append(tails[i]) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}

int32_t Service::SetSCPDXML(UMemoryStream *stream)
{
    // The old model is dropped before the input is checked, so a null stream also empties the
    // service. After a later failure the parts built so far stay listed until the next Clear.
    Clear();
    if (!stream)
        return UPNP_E_GENERAL;
    stream->SeekRead(0);
    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    int32_t rc = UPNP_E_GENERAL;
    if (parser.ParseStream(stream, &root) != 0 || !root) {
        UPNP_LOG_DEBUG("failed to parser scpd xml");
    } else {
        rc = 0;
        UString rootName;
        if (root->GetLocalName().ToLowercase(rootName) != 0 || std::strcmp(TextOf(rootName), "scpd") != 0) {
            UPNP_LOG_ERROR("error with no scpd tag");
            rc = UPNP_E_GENERAL;
        }
        // rc guards each stage, so after a failure the rest is skipped and control still reaches
        // the single delete of root. The table must be read before the actions, because SetActions
        // looks up each relatedStateVariable in it.
        UXmlElementNode *table = rc == 0 ? UXmlHelper::GetChildNode(root, "serviceStateTable", "") : nullptr;
        if (rc == 0 && !HasChildNodes(table)) {
            UPNP_LOG_ERROR("failed to get state table node");
            rc = UPNP_E_GENERAL;
        }
        if (rc == 0) {
            // The array only borrows nodes of root, so they are not deleted here and root must
            // outlive the call to SetStateaTable.
            UPtrArray elements;
            if (UXmlHelper::GetChildElements(table, elements, "stateVariable", "") != 0) {
                UPNP_LOG_DEBUG("failed to get nodelist frome state table");
                rc = UPNP_E_GENERAL;
            } else if (SetStateaTable(elements) != 0) {
                UPNP_LOG_DEBUG("failed to set statetable");
                rc = UPNP_E_GENERAL;
            }
        }
        UXmlElementNode *list = rc == 0 ? UXmlHelper::GetChildNode(root, "actionList", "") : nullptr;
        // An actionList with children is required; without one the read fails even when the state
        // table was fine.
        if (rc == 0 && !HasChildNodes(list)) {
            UPNP_LOG_ERROR("failed to get action list node");
            rc = UPNP_E_GENERAL;
        }
        if (rc == 0) {
            UPtrArray elements;
            if (UXmlHelper::GetChildElements(list, elements, "action", "") != 0) {
                UPNP_LOG_DEBUG("failed to get nodelist frome action node");
                rc = UPNP_E_GENERAL;
            } else if (SetActions(elements) != 0) {
                UPNP_LOG_DEBUG("failed to set statetable");
                rc = UPNP_E_GENERAL;
            }
        }
    }
    delete root;
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to parse scpd");
        return UPNP_E_GENERAL;
    }
    scpdState = kScpdRead;
    return 0;
}

// Turns each stateVariable element into a StateVariable. Name and dataType are required, and the
// first element without them ends the call with an error; variables added before it stay in the
// list.
int32_t Service::SetStateaTable(const UPtrArray &elements)
{
    for (int32_t i = 0; i < elements.GetSize(); ++i) {
        auto *e = static_cast<const UXmlElementNode *>(elements.GetAt(i));
        UString name, type, events;
        UXmlHelper::GetChildNodeText(e, "name", name, "");
        UXmlHelper::GetChildNodeText(e, "dataType", type, "");
        UXmlHelper::GetNodeAttribute(e, "sendEvents", events, "");
        if (name.GetSize() == 0 || type.GetSize() == 0) {
            UPNP_LOG_ERROR("failed to get statevariable name and type");
            return UPNP_E_GENERAL;
        }
        // Listed before it is filled, so from here on Clear frees it and the error returns below
        // need no cleanup of v.
        auto *v = new (std::nothrow) StateVariable(this);
        if (!v || stateVariables.Add(v) != 0) {
            delete v;
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        if (v->Name().Assign(name) != 0 || v->DataType().Assign(type) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        events.ToLowercase();
        // Accepts 1, true and yes in any case: "Yes" becomes "yes" and matches. Any other text
        // means not evented.
        const char *flag = TextOf(events);
        v->SetSendEvents(std::strcmp(flag, "1") == 0 || std::strcmp(flag, "true") == 0 ||
                         std::strcmp(flag, "yes") == 0);
        UXmlHelper::GetChildNodeText(e, "defaultValue", v->DefaultValue(), "");
        // The list takes precedence: if an element has both a list and a range, the range is not
        // read.
        if (UXmlElementNode *list = UXmlHelper::GetChildNode(e, "allowedValueList", "")) {
            UPtrArray values;
            UXmlHelper::GetChildElements(list, values, "allowedValue", "");
            for (int32_t k = 0; k < values.GetSize(); ++k) {
                const UString *text = static_cast<const UXmlElementNode *>(values.GetAt(k))->GetTextAt(0);
                if (!text)
                    continue;
                UString *copy = UString::NewCopy(*text);
                if (!copy || v->AllowedValues().Add(copy) != 0) {
                    delete copy;
                    return UPNP_E_GENERAL;
                }
            }
        } else if (UXmlElementNode *range = UXmlHelper::GetChildNode(e, "allowedValueRange", "")) {
            UString minimum, maximum, step;
            UXmlHelper::GetChildNodeText(range, "minimum", minimum, "");
            UXmlHelper::GetChildNodeText(range, "maximum", maximum, "");
            UXmlHelper::GetChildNodeText(range, "step", step, "");
            if (minimum.GetSize() == 0 || maximum.GetSize() == 0)
                UPNP_LOG_ERROR("failed to get allowed value range");
            auto *r = new (std::nothrow) AllowedValueRange();
            if (!r)
                return UPNP_E_GENERAL;
            // A bound that does not parse is kept as 0: peers are not trusted
            // further than that, and numeric ranges are never enforced.
            if (StrToInt32(TextOf(maximum), r->maximum, true, nullptr) != 0)
                r->maximum = 0;
            if (StrToInt32(TextOf(minimum), r->minimum, true, nullptr) != 0)
                r->minimum = 0;
            // A step of -1 marks an absent one, 0 one that did not parse. A range from 0 to 100
            // without a step is thus stored as 0, 100 and -1.
            r->step = -1;
            if (step.GetSize() > 0 && StrToInt32(TextOf(step), r->step, true, nullptr) != 0)
                r->step = 0;
            v->SetAllowedRange(r);
        }
    }
    return 0;
}

// Needs a filled state table. Each argument must have a name, a direction and a related variable
// known to this service; one bad argument fails the whole call and leaves the actions added so far
// in the list.
int32_t Service::SetActions(const UPtrArray &elements)
{
    for (int32_t i = 0; i < elements.GetSize(); ++i) {
        auto *e = static_cast<const UXmlElementNode *>(elements.GetAt(i));
        UString name;
        UXmlHelper::GetChildNodeText(e, "name", name, "");
        if (name.GetSize() == 0) {
            UPNP_LOG_DEBUG("error syntax for parsing action name");
            return UPNP_E_GENERAL;
        }
        // Listed before its arguments are read, so Clear frees it if one of them fails.
        Action *action = Action::New(TextOf(name), this, -1);
        if (!action || actions.Add(action) != 0) {
            delete action;
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        UXmlElementNode *list = UXmlHelper::GetChildNode(e, "argumentList", "");
        if (!HasChildNodes(list))
            continue;
        UPtrArray args;
        if (UXmlHelper::GetChildElements(list, args, "argument", "") != 0) {
            UPNP_LOG_DEBUG("failed to get args");
            return UPNP_E_GENERAL;
        }
        bool haveRetval = false;
        for (int32_t k = 0; k < args.GetSize(); ++k) {
            auto *a = static_cast<const UXmlElementNode *>(args.GetAt(k));
            UString argName, direction, related;
            UXmlHelper::GetChildNodeText(a, "name", argName, "");
            UXmlHelper::GetChildNodeText(a, "direction", direction, "");
            UXmlHelper::GetChildNodeText(a, "relatedStateVariable", related, "");
            if (argName.GetSize() == 0 || direction.GetSize() == 0 || related.GetSize() == 0) {
                UPNP_LOG_DEBUG("failed get arg name dir retval");
                return UPNP_E_GENERAL;
            }
            // The lookup ignores case. The argument is given a pointer to the service's own
            // variable, not a copy, so the variable must outlive it.
            StateVariable *variable = FindStateVariable(TextOf(related));
            if (!variable) {
                UPNP_LOG_DEBUG("failed get statevariable");
                return UPNP_E_GENERAL;
            }
            // The flag is written "retval"; some devices spell it "retVal".
            int32_t retval =
                UXmlHelper::GetChildNode(a, "retval", "") || UXmlHelper::GetChildNode(a, "retVal", "") ? 1
                                                                                                       : 0;
            // At most one argument of an action may carry the flag; a second one fails the read.
            if (retval && haveRetval) {
                UPNP_LOG_DEBUG("ret value error");
                return UPNP_E_GENERAL;
            }
            haveRetval = haveRetval || retval;
            Argument *arg = Argument::New(TextOf(argName), TextOf(direction), variable, retval);
            if (!arg || action->AddArgument(arg) != 0) {
                delete arg;
                UPNP_LOG_DEBUG("general error");
                return UPNP_E_GENERAL;
            }
        }
    }
    return 0;
}

// Builds the document as a tree under root, then serializes it; without state variables it fails
// at once. ok carries the first failure past the remaining steps. A new node is deleted by hand
// only while it is not attached, since after that it goes with root.
int32_t Service::GetSCPDXML(UString &out) const
{
    if (stateVariables.GetSize() == 0)
        return UPNP_E_GENERAL;
    UXmlElementNode *root = UXmlElementNode::NewNs(nullptr, "scpd");
    if (!root)
        return UPNP_E_GENERAL;
    bool ok = root->SetNamespace("", "urn:schemas-upnp-org:service-1-0") == 0;
    // spec is null if the namespace failed. Deleting null does nothing, so one delete covers that
    // case and a failed append.
    UXmlElementNode *spec = ok ? UXmlElementNode::NewNs(nullptr, "specVersion") : nullptr;
    ok = spec && root->AppendChild(spec) == 0;
    if (!ok)
        delete spec;
    ok = ok && UXmlHelper::AddTextElement(spec, "major", "1", nullptr) == 0 &&
         UXmlHelper::AddTextElement(spec, "minor", "0", nullptr) == 0;
    UXmlElementNode *actionList = ok ? UXmlElementNode::NewNs(nullptr, "actionList") : nullptr;
    if (ok && (!actionList || root->AppendChild(actionList) != 0)) {
        delete actionList;
        ok = false;
    }
    for (int32_t i = 0; ok && i < actions.GetSize(); ++i)
        ok = static_cast<const Action *>(actions.GetAt(i))->GetSCPDXML(actionList) == 0;
    UXmlElementNode *table = ok ? UXmlElementNode::NewNs(nullptr, "serviceStateTable") : nullptr;
    if (ok && (!table || root->AppendChild(table) != 0)) {
        delete table;
        ok = false;
    }
    for (int32_t i = 0; ok && i < stateVariables.GetSize(); ++i)
        ok = static_cast<const StateVariable *>(stateVariables.GetAt(i))->GetSCPDXML(table) == 0;
    if (!ok) {
        UPNP_LOG_DEBUG("general error");
        delete root;
        return UPNP_E_GENERAL;
    }
    UString body;
    int32_t rc = UXmlHelper::Serialize(root, body);
    delete root;
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to serialize xml");
        return UPNP_E_GENERAL;
    }
    // out is first written here, so the failures above leave the caller's string as it was.
    if (out.Construct("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") != 0 ||
        (body.GetSize() > 0 && out.AppendString(body) != 0)) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// The new element belongs to parent as soon as it is appended. If adding a text then fails, it
// stays there partly filled and must not be deleted here, as parent still refers to it. The
// element output is optional and set only on success.
int32_t Service::GetDescription(UXmlElementNode *parent, UXmlElementNode **element) const
{
    UXmlElementNode *e = UXmlElementNode::NewNs(nullptr, "service");
    if (!parent || !e || parent->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (UXmlHelper::AddTextElement(e, "serviceType", TextOf(serviceType), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "serviceId", TextOf(serviceId), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "SCPDURL", TextOf(scpdUrl), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "controlURL", TextOf(controlUrl), nullptr) != 0 ||
        UXmlHelper::AddTextElement(e, "eventSubURL", TextOf(eventSubUrl), nullptr) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (element)
        *element = e;
    return 0;
}

// Compares lower-cased copies, so case does not matter, and the first match in list order wins.
// Null means not found or that the name could not be copied; a found action stays owned by the
// service.
Action *Service::FindAction(const char *name) const
{
    UString key;
    if (!Lower(name, key)) {
        UPNP_LOG_ERROR("failed to construct name");
        return nullptr;
    }
    for (int32_t i = 0; i < actions.GetSize(); ++i) {
        auto *a = static_cast<Action *>(actions.GetAt(i));
        UString lower;
        if (a->GetName().ToLowercase(lower) != 0) {
            UPNP_LOG_ERROR("failed to lowercase name");
            continue;
        }
        if (std::strcmp(TextOf(lower), TextOf(key)) == 0)
            return a;
    }
    return nullptr;
}

StateVariable *Service::FindStateVariable(const char *name) const
{
    UString key;
    if (!Lower(name, key)) {
        UPNP_LOG_ERROR("failed to construct name");
        return nullptr;
    }
    for (int32_t i = 0; i < stateVariables.GetSize(); ++i) {
        auto *v = static_cast<StateVariable *>(stateVariables.GetAt(i));
        UString lower;
        if (v->GetName().ToLowercase(lower) == 0 && std::strcmp(TextOf(lower), TextOf(key)) == 0)
            return v;
    }
    return nullptr;
}

// Matches a variable whose name begins with the given text, and the first in list order wins: with
// "VolumeDB" listed before "Volume", asking for "Volume" returns "VolumeDB". Use FindStateVariable
// where the whole name must match.
StateVariable *Service::FindStateVariableByPrefix(const char *name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < stateVariables.GetSize(); ++i) {
        auto *v = static_cast<StateVariable *>(stateVariables.GetAt(i));
        if (v->GetName().StartsWithAt(name, true, 0) == 1)
            return v;
    }
    return nullptr;
}

// Goes through the prefix lookup, so a short name changes the first variable that starts with it.
// An unknown or null name gives UPNP_E_GENERAL; otherwise the result of SetValue is passed on.
int32_t Service::SetStateVariableValue(const char *name, const char *value)
{
    StateVariable *v = FindStateVariableByPrefix(name);
    return v ? v->SetValue(value) : UPNP_E_GENERAL;
}

int32_t Service::SetStateVariableModeration(const char *name, uint64_t ms)
{
    StateVariable *v = FindStateVariableByPrefix(name);
    return v ? v->SetModeration(ms) : UPNP_E_GENERAL;
}

// The result is a yes or no, not an error code: 1 at the first variable for which IsEvented(1)
// holds, 0 if there is none. The NOTIFY body is chosen with IsEvented(0) instead, so do not take
// one test for the other.
int32_t Service::HasLastChangeVariables() const
{
    for (int32_t i = 0; i < stateVariables.GetSize(); ++i) {
        if (static_cast<const StateVariable *>(stateVariables.GetAt(i))->IsEvented(1))
            return 1;
    }
    return 0;
}

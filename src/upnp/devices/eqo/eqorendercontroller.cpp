/*
 * Passes what the control point learns about renderers to a host, as calls through a table of C
 * callbacks. Construct puts a copy of that table on the heap, and the handlers look up their slot
 * in it, so a controller is usable only after Construct has succeeded. Device handlers filter by
 * UDN prefix, flatten the device into a record, call the host and then subscribe. OnLastChange
 * turns state variables or LastChange XML into event records, and the response handlers turn an
 * action's out-arguments into values or records. Records are lent to the host for the length of
 * the call and freed right after it, so the host has to copy what it wants to keep.
 */
#include "upnp/devices/eqo/eqorendercontroller.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/uxml.h"
#include "runtime/mmemory.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/description/device.h"
#include "upnp/description/devicedataicon.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"

namespace
{

constexpr int32_t kUnreadable = 4; // the host's status for an answer it cannot be given

// Null is copied as an empty text, so a null result means one thing only: the allocation failed.
// The callers' checks rely on this. The copy is released with HeapFree.
char *HeapCopy(const char *text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

void HeapFree(void *p)
{
    if (p)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, p);
}

// The zero fill lets the free functions run on a record that was only partly filled, since
// untouched pointers are null. No constructor runs, so T has to be a plain struct or a pointer.
template <class T> T *HeapZeroed(size_t count = 1)
{
    void *p = MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(T) * count);
    if (p)
        std::memset(p, 0, sizeof(T) * count);
    return static_cast<T *>(p);
}

// modelURL is read by the description parser but has no getter of its own
// on DeviceData; a derived name reaches the protected field.
struct DeviceFields : DeviceData {
    // The member belongs to DeviceData, so &DeviceFields::modelUrl has the type of a pointer to a
    // DeviceData member. It can therefore be applied to any DeviceData without a cast, and the
    // object need not be a DeviceFields.
    static const UString &ModelUrl(const DeviceData &device) { return device.*(&DeviceFields::modelUrl); }
};

// An out-argument of an answer; false when the action does not have it.
bool ReadOut(Action *action, const char *name, UString &value)
{
    return action && action->GetArgumentValue(name, value) == 0;
}

// Gives an empty text when the action, its service or the device is missing, so the host's slots
// get a string in those cases too. Otherwise the text is the device's own and not a copy.
const char *UdnOf(Action *action)
{
    if (!action || !action->GetService() || !action->GetService()->GetDevice())
        return "";
    return TextOf(action->GetService()->GetDevice()->GetUDN());
}

// "http://host:port/" joined with a relative icon URL, without doubling
// the slash the URL may begin with.
char *IconUrl(const UUrl &base, const UString &url)
{
    // A URL that already names its host is copied as it stands; the base is only for relative
    // ones.
    if (url.c_str() && url.StartsWithAt("http:", true, 0) == 1)
        return HeapCopy(url.c_str());
    UString text;
    const char *path = TextOf(url);
    // Dropping the leading slashes leaves the one appended after the port: "/a.png" and "a.png"
    // both end up as host, port, "/a.png".
    while (*path == '/')
        ++path;
    if (text.Append("http://") != 0 || text.AppendString(base.GetHost()) != 0 || text.AppendChar(':') != 0 ||
        text.AppendUInt64(base.GetPort()) != 0 || text.AppendChar('/') != 0 || text.Append(path) != 0)
        return nullptr;
    return HeapCopy(text.c_str());
}

// Texts read from an answer into a record of char* words.
struct TextField {
    // The target is the address of a field in the record, so one table serves both to fill the
    // record and to free it.
    const char *argument;
    char **target;
};

// Each listed argument is required, though it may be empty. Reading stops at the first one that is
// missing or cannot be copied, and the copies made so far stay in the record, so the caller runs
// FreeTexts after a failure as well.
bool ReadTexts(Action *action, const TextField *fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        UString value;
        if (!ReadOut(action, fields[i].argument, value))
            return false;
        *fields[i].target = HeapCopy(value.c_str());
        if (!*fields[i].target)
            return false;
    }
    return true;
}

// Works after a partial ReadTexts, because fields not reached are still null from HeapZeroed. The
// targets themselves must be valid addresses, so callers skip this when the record could not be
// allocated.
void FreeTexts(const TextField *fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        HeapFree(*fields[i].target);
        *fields[i].target = nullptr;
    }
}

// Goes through a 32-bit number before widening to the record's word, so the result fits in 32 bits
// whatever the size of uintptr_t. An empty text counts as unreadable, and out is written only on
// success.
bool ReadUnsigned(Action *action, const char *name, uintptr_t &out)
{
    UString value;
    uint32_t n = 0;
    if (!ReadOut(action, name, value) || value.GetSize() == 0 || value.ToUInt32(n, false) != 0)
        return false;
    out = n;
    return true;
}

bool ReadSigned(Action *action, const char *name, intptr_t &out)
{
    UString value;
    int32_t n = 0;
    if (!ReadOut(action, name, value) || value.GetSize() == 0 || value.ToInteger(n, false) != 0)
        return false;
    // Widening from int32_t keeps the sign, so -1 is still -1 where intptr_t has 64 bits.
    out = n;
    return true;
}

// The protocolInfo entries of a list as heap texts; count 0 gives null.
bool SplitToArray(Action *action, const char *name, uintptr_t &count, char **&array)
{
    // Set before anything can return, so the caller may pass both to FreeArray whatever happens
    // next.
    count = 0;
    array = nullptr;
    UString value;
    if (!ReadOut(action, name, value))
        return true; // a missing list is an empty one
    UPtrArray pieces;
    RenderControllerDelegate::SplitString(TextOf(value), pieces);
    bool ok = true;
    if (pieces.GetSize() > 0) {
        array = HeapZeroed<char *>(static_cast<size_t>(pieces.GetSize()));
        ok = array != nullptr;
        for (int32_t i = 0; ok && i < pieces.GetSize(); ++i) {
            array[i] = HeapCopy(TextOf(static_cast<UString *>(pieces.GetAt(i))));
            ok = array[i] != nullptr;
            // The count moves on even when the copy just made failed. If the third copy fails,
            // count is 3 and array[2] is null, which FreeArray passes over while freeing the first
            // two.
            count = static_cast<uintptr_t>(i + 1);
        }
    }
    // The list holds bare pointers to UString objects made by SplitString, so they are deleted
    // here, after success and failure alike.
    for (int32_t i = 0; i < pieces.GetSize(); ++i)
        delete static_cast<UString *>(pieces.GetAt(i));
    return ok;
}

// Accepts the null array of an empty list: the loop is not entered and HeapFree ignores null.
void FreeArray(uintptr_t count, char **array)
{
    for (uintptr_t i = 0; array && i < count; ++i)
        HeapFree(array[i]);
    HeapFree(array);
}

} // namespace

// ------------------------------------------------------------- life

EqoRenderController *EqoRenderController::Create(const RenderCallbackTable *table)
{
    // Neither step throws for want of memory, so null is the caller's single sign of failure,
    // whether the object or its copy of the table could not be made.
    auto *controller = new (std::nothrow) EqoRenderController();
    if (!controller)
        return nullptr;
    if (controller->Construct(table) != 0) {
        delete controller;
        return nullptr;
    }
    return controller;
}

int32_t EqoRenderController::Construct(const RenderCallbackTable *table)
{
    if (!table)
        return UPNP_E_GENERAL;
    // The copy lets the caller drop its own table once this returns. It is a shallow one:
    // pUserData is still the host's pointer and has to stay valid as long as callbacks can come.
    m_pMrcpPara = HeapZeroed<RenderCallbackTable>();
    if (!m_pMrcpPara) {
        UPNP_LOG_DEBUG("failed to create para copy");
        return UPNP_E_GENERAL;
    }
    *m_pMrcpPara = *table;
    return 0;
}

EqoRenderController::~EqoRenderController()
{
    // Leave the control point before the table goes: no slot may be
    // called through a freed table.
    Shutdown();
    HeapFree(m_pMrcpPara);
    m_pMrcpPara = nullptr;
}

// ------------------------------------------------------------- records

bool EqoRenderController::HasVendorPrefix(const char *udn)
{
    // Only the first n characters count, in either case of letters. A null UDN is not one of ours.
    size_t n = std::strlen(CtrlPoint::kVendorUuidPrefix);
    return udn && strncasecmp(udn, CtrlPoint::kVendorUuidPrefix, n) == 0;
}

int32_t EqoRenderController::StringToBool(const char *text)
{
    if (!text)
        return 0;
    // The spellings are matched without regard to case, so "True" gives 1. Any other text, such as
    // "on" or an empty one, gives 0.
    return strcasecmp(text, "1") == 0 || strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0;
}

// Frees what the record points to but not the record, which the callers here keep on their stack.
// The pointers are left as they were, so a record must not be freed twice unless it is zeroed in
// between.
void EqoRenderController::freeRenderDesc(YRGUPNP_MediaRenderDesc *record)
{
    if (!record)
        return;
    char *texts[] = {
        record->szUDN,       record->szFriendlyName, record->szManufacturer, record->szManufacturerURL,
        record->szModelName, record->szModelNumber,  record->szModelURL,     record->szSerialNumber,
        record->szIpAddr,    record->szLocalIpAddr};
    for (char *t : texts)
        HeapFree(t);
    // Entries may be null when copyDeviceToRenderDesc ran out of memory halfway through the icons.
    for (uintptr_t i = 0; record->ppIcons && i < record->nIconCount; ++i) {
        YRGUPNP_DeviceIcon *icon = record->ppIcons[i];
        if (!icon)
            continue;
        HeapFree(icon->szMimeType);
        HeapFree(icon->szUrl);
        HeapFree(icon);
    }
    HeapFree(record->ppIcons);
}

// All or nothing: on 0 the caller owns a filled record and must call freeRenderDesc, and on any
// error after the argument check the record is zeroed and holds nothing. On success ppIcons is
// null for a device without icons, and szLocalIpAddr is null when the local address is not known.
int32_t EqoRenderController::copyDeviceToRenderDesc(DeviceData *device, YRGUPNP_MediaRenderDesc *record)
{
    if (!device || !record)
        return UPNP_E_MISSING_ARGUMENT;
    // Has to come before the first copy: the fail path frees every pointer in the record, and the
    // caller's stack record starts with arbitrary ones.
    std::memset(record, 0, sizeof *record);
    auto fail = [record] {
        freeRenderDesc(record);
        std::memset(record, 0, sizeof *record);
        return UPNP_E_NO_MEMORY;
    };
    struct {
        char **target;
        const UString &source;
    } texts[] = {
        {&record->szUDN, device->GetUDN()},
        {&record->szFriendlyName, device->GetFriendlyName()},
        {&record->szManufacturer, device->GetManufacturer()},
        {&record->szManufacturerURL, device->GetManufacturerURL()},
        {&record->szModelName, device->GetModelName()},
        {&record->szModelNumber, device->GetModelNumber()},
        {&record->szModelURL, DeviceFields::ModelUrl(*device)},
        {&record->szSerialNumber, device->GetSerialNumber()},
    };
    for (auto &t : texts) {
        *t.target = HeapCopy(TextOf(t.source));
        if (!*t.target)
            return fail();
    }
    UUrl base;
    // The base supplies both the renderer's address and the front part of relative icon URLs, so
    // no record is made without it.
    if (device->GetURLBase(base) != 0)
        return fail();
    record->szIpAddr = HeapCopy(TextOf(base.GetHost()));
    if (!record->szIpAddr)
        return fail();
    const UPtrArray &icons = device->GetIcons();
    // The host's count is 8 bits wide: a device listing more icons gives
    // the first 255.
    int32_t iconCount = icons.GetSize() > 255 ? 255 : icons.GetSize();
    if (iconCount > 0) {
        record->ppIcons = HeapZeroed<YRGUPNP_DeviceIcon *>(static_cast<size_t>(iconCount));
        if (!record->ppIcons)
            return fail();
        // Set before the entries are filled, so that a failure inside the loop lets freeRenderDesc
        // reach the icons made so far. The rest are null and skipped.
        record->nIconCount = static_cast<uintptr_t>(iconCount);
        for (int32_t i = 0; i < iconCount; ++i) {
            auto *source = static_cast<DeviceDataIcon *>(icons.GetAt(i));
            auto *icon = HeapZeroed<YRGUPNP_DeviceIcon>();
            if (!icon)
                return fail();
            // Stored before its texts are copied, so the array already owns the icon if one of the
            // copies fails.
            record->ppIcons[i] = icon;
            icon->szMimeType = HeapCopy(TextOf(source->GetMimeType()));
            icon->szUrl = IconUrl(base, source->GetUrl());
            if (!icon->szMimeType || !icon->szUrl)
                return fail();
        }
    }
    UString local;
    // The local address is optional: without one the field stays null and the record is still
    // good. Only a failed copy of a known address makes the whole call fail.
    if (device->GetLocalIPAddr(local) == 0 && local.GetSize() > 0) {
        record->szLocalIpAddr = HeapCopy(local.c_str());
        if (!record->szLocalIpAddr)
            return fail();
    }
    return 0;
}

// Frees the pairs, their array and the record itself. The texts are left alone, because they
// belong to the state variables, the device, the service or the parsed XML tree.
void EqoRenderController::freeEventRecord(UpnpEventRecord *record)
{
    if (!record)
        return;
    for (uintptr_t i = 0; record->ppPairs && i < record->nCount; ++i)
        HeapFree(record->ppPairs[i]);
    HeapFree(record->ppPairs);
    HeapFree(record);
}

// ------------------------------------------------------------- devices

int32_t EqoRenderController::OnRenderAdded(DeviceData *device)
{
    if (!device || !HasVendorPrefix(TextOf(device->GetUDN()))) {
        UPNP_LOG_DEBUG("renderer [%s] is not one of ours", device ? TextOf(device->GetUDN()) : "");
        return UPNP_E_GENERAL;
    }
    // Without a slot for additions the renderer is not subscribed either, as the Subscribe call
    // comes further down.
    if (!m_pMrcpPara->OnRenderAdded)
        return 0;
    YRGUPNP_MediaRenderDesc record;
    if (copyDeviceToRenderDesc(device, &record) != 0)
        return 0;
    UPNP_LOG_DEBUG("call m_pMrcpPara->OnRenderAdded and render is %s", record.szUDN);
    // The host hears of the renderer before it is subscribed, so that what follows from the
    // subscription concerns a renderer it already knows.
    m_pMrcpPara->OnRenderAdded(&record, m_pMrcpPara->pUserData);
    uint32_t updateId = 0;
    // A failed subscription is returned as an error although the host has been told of the
    // renderer. The record is freed after the log line, which still reads its UDN.
    if (Subscribe(TextOf(device->GetUDN()), &updateId) != 0) {
        UPNP_LOG_ERROR("failed to subscribe renderer [%s]", record.szUDN);
        freeRenderDesc(&record);
        return UPNP_E_GENERAL;
    }
    freeRenderDesc(&record);
    return 0;
}

int32_t EqoRenderController::OnRenderRemoved(DeviceData *device)
{
    if (!device || !HasVendorPrefix(TextOf(device->GetUDN()))) {
        UPNP_LOG_DEBUG("renderer [%s] is not one of ours", device ? TextOf(device->GetUDN()) : "");
        return UPNP_E_GENERAL;
    }
    YRGUPNP_MediaRenderDesc record;
    // The slot is tested first, so no record is built that nobody would receive. Once the prefix
    // has matched the result is 0, whether or not the host was told.
    if (m_pMrcpPara->OnRenderRemoved && copyDeviceToRenderDesc(device, &record) == 0) {
        m_pMrcpPara->OnRenderRemoved(&record, m_pMrcpPara->pUserData);
        freeRenderDesc(&record);
    }
    return 0;
}

int32_t EqoRenderController::OnRenderMoved(DeviceData *device)
{
    // Having no slot is an error here, whereas OnRenderAdded and OnRenderRemoved accept it and
    // return 0.
    if (!m_pMrcpPara->OnRenderMoved)
        return UPNP_E_GENERAL;
    // Not one of ours: neither its going nor its coming would be reported.
    if (!device || !HasVendorPrefix(TextOf(device->GetUDN())))
        return 0;
    YRGUPNP_MediaRenderDesc record;
    if (copyDeviceToRenderDesc(device, &record) != 0)
        return UPNP_E_GENERAL;
    UPNP_LOG_DEBUG("call m_pMrcpPara->OnRenderMoved and render is %s", record.szUDN);
    m_pMrcpPara->OnRenderMoved(&record, m_pMrcpPara->pUserData);
    // The old address's subscriptions went with its entry; the new one's
    // events come once it is subscribed in its turn.
    uint32_t updateId = 0;
    // Unlike in OnRenderAdded, a failure is only logged: the move has been reported and the result
    // stays 0.
    if (Subscribe(TextOf(device->GetUDN()), &updateId) != 0)
        UPNP_LOG_ERROR("failed to subscribe renderer [%s]", record.szUDN);
    freeRenderDesc(&record);
    return 0;
}

int32_t EqoRenderController::OnRenderSubscribed(DeviceData *device, int32_t cms, int32_t avt, int32_t rcs,
                                                uint32_t updateId)
{
    if (!m_pMrcpPara->OnRenderSubscribed) {
        UPNP_LOG_ERROR("OnRenderSubscribed is bad callback function");
        return UPNP_E_GENERAL;
    }
    YRGUPNP_MediaRenderDesc record;
    if (copyDeviceToRenderDesc(device, &record) != 0) {
        UPNP_LOG_ERROR("cannot convert to Render struct");
        return UPNP_E_GENERAL;
    }
    // The three service values and the update id go to the host unchanged. The UDN prefix is not
    // tested here as it is in the other device handlers.
    m_pMrcpPara->OnRenderSubscribed(&record, cms, avt, rcs, updateId, m_pMrcpPara->pUserData);
    freeRenderDesc(&record);
    return 0;
}

// ------------------------------------------------------------- events

int32_t EqoRenderController::DeliverEvent(Service *service, UpnpEventRecord *record)
{
    // Takes over the record and frees it after the call, so the caller must not touch it again.
    // The slot is not tested here: OnLastChange does that before it builds any record.
    m_pMrcpPara->OnLastChange(record, GetUpdateId(service), m_pMrcpPara->pUserData);
    freeEventRecord(record);
    return 0;
}

// Handles two forms of event. When the first variable is not LastChange, all variables go out as
// one record; otherwise its value is parsed as XML and each InstanceID element with children gives
// a record and a host call of its own. The records borrow their texts, so the variables and the
// XML tree have to outlive the call to DeliverEvent.
int32_t EqoRenderController::OnLastChange(Service *service, UPtrArray *variables)
{
    if (!m_pMrcpPara->OnLastChange)
        return 0;
    if (!service || !variables || variables->GetSize() == 0)
        return UPNP_E_GENERAL;
    const char *udn = service->GetDevice() ? TextOf(service->GetDevice()->GetUDN()) : "";
    const char *type = TextOf(service->GetServiceType());
    auto *first = static_cast<StateVariable *>(variables->GetAt(0));

    // The first variable alone decides the form. When it is LastChange, any variables after it are
    // not read.
    if (!first->GetName().c_str() || std::strcmp(first->GetName().c_str(), "LastChange") != 0) {
        // Plain state variables: one record of instance 0.
        auto *record = HeapZeroed<UpnpEventRecord>();
        if (!record)
            return UPNP_E_GENERAL;
        record->szUdn = udn;
        record->szServiceType = type;
        record->ppPairs = HeapZeroed<UpnpEventPair *>(static_cast<size_t>(variables->GetSize()));
        if (!record->ppPairs) {
            freeEventRecord(record);
            return UPNP_E_GENERAL;
        }
        for (int32_t i = 0; i < variables->GetSize(); ++i) {
            auto *v = static_cast<StateVariable *>(variables->GetAt(i));
            auto *pair = HeapZeroed<UpnpEventPair>();
            if (!pair) {
                freeEventRecord(record);
                return UPNP_E_GENERAL;
            }
            pair->szName = TextOf(v->GetName());
            pair->szValue = TextOf(v->GetValue());
            // nCount grows only once the pair is complete, so freeEventRecord sees just the filled
            // entries if a later allocation fails.
            record->ppPairs[record->nCount++] = pair;
        }
        return DeliverEvent(service, record);
    }

    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    // The tree is deleted on failure as well, since root may have been set by then; deleting null
    // does nothing.
    if (parser.Parse(TextOf(first->GetValue()), &root) != 0 || !root) {
        delete root;
        return UPNP_E_GENERAL;
    }
    int32_t rc = 0;
    // XML with another root element is passed over without a host call and is not an error.
    if (!root->GetLocalName().c_str() || std::strcmp(root->GetLocalName().c_str(), "Event") != 0) {
        delete root;
        return 0;
    }
    // Instances are delivered as they are read. If the second one fails, the loop ends with an
    // error, but the host has already received the first.
    for (int32_t i = 0; i < root->GetChildren().GetSize() && rc == 0; ++i) {
        UXmlElementNode *instance = root->GetChildAt(i)->ToElement();
        if (!instance || !instance->GetLocalName().c_str() ||
            std::strcmp(instance->GetLocalName().c_str(), "InstanceID") != 0)
            continue;
        int32_t n = instance->GetChildren().GetSize();
        // An empty instance says nothing; the instances after it still
        // carry their screen positions.
        if (n == 0)
            continue;
        // An instance with children but no "val" cannot be assigned, so it ends the whole event
        // with an error, unlike the empty ones skipped above.
        UString *id = instance->FindAttribute("val", nullptr);
        if (!id) {
            rc = UPNP_E_GENERAL;
            break;
        }
        auto *record = HeapZeroed<UpnpEventRecord>();
        if (!record) {
            rc = UPNP_E_GENERAL;
            break;
        }
        record->szUdn = udn;
        record->szServiceType = type;
        uint32_t instanceId = 0;
        // An id that does not read as a number is taken as instance 0, and the event still goes
        // out.
        if (id->ToUInt32(instanceId, false) != 0)
            instanceId = 0;
        record->nInstanceId = instanceId;
        // Sized for all the children, which is an upper bound: those that are not elements are
        // skipped below. With five children of which two are elements, nCount ends at 2.
        record->ppPairs = HeapZeroed<UpnpEventPair *>(static_cast<size_t>(n));
        if (!record->ppPairs) {
            freeEventRecord(record);
            rc = UPNP_E_GENERAL;
            break;
        }
        for (int32_t k = 0; k < n; ++k) {
            UXmlElementNode *variable = instance->GetChildAt(k)->ToElement();
            if (!variable)
                continue;
            auto *pair = HeapZeroed<UpnpEventPair>();
            if (!pair) {
                rc = UPNP_E_GENERAL;
                break;
            }
            pair->szName = TextOf(variable->GetLocalName());
            // A variable without "val" carries an empty value, never null.
            UString *val = variable->FindAttribute("val", nullptr);
            pair->szValue = TextOf(val);
            // A pair has room for one attribute besides "val", and the first such one is taken.
            // Volume with channel="Master" and val="30" gives the name Volume, the value 30 and
            // the attribute channel with Master. An element with a single attribute leaves both
            // attribute fields null.
            if (variable->GetAttributes().GetSize() > 1) {
                for (int32_t a = 0; a < variable->GetAttributes().GetSize(); ++a) {
                    UXmlAttribute *attribute = variable->GetAttributeAt(a);
                    if (std::strcmp(TextOf(attribute->GetName()), "val") != 0) {
                        pair->szAttrName = TextOf(attribute->GetName());
                        pair->szAttrValue = TextOf(attribute->GetValue());
                        break;
                    }
                }
            }
            record->ppPairs[record->nCount++] = pair;
        }
        if (rc != 0) {
            // This record was not delivered, so it is freed here; a delivered one is freed by
            // DeliverEvent.
            freeEventRecord(record);
            break;
        }
        DeliverEvent(service, record);
    }
    // Must stay behind the loop, because names and values in the records point into this tree.
    delete root;
    return rc;
}

// ------------------------------------------------------------- answers

int32_t EqoRenderController::PlainResult(ResultSlot slot, int32_t result, Action *action, int32_t cookie,
                                         uint32_t handle)
{
    // The result goes to the host as it came, success or failure. These slots get no pUserData;
    // the cookie, the UDN and the handle are what the host has to match the answer to its request.
    if (!slot)
        return UPNP_E_GENERAL;
    slot(result, cookie, UdnOf(action), handle);
    return 0;
}

// This and the other handlers that go through PlainResult serve actions whose answer carries no
// value for the host; they differ only in the slot they pick.
int32_t EqoRenderController::OnSetAVTransportURIResponse(int32_t result, Action *action, int32_t cookie,
                                                         uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnSetAVTransportURI, result, action, cookie, handle);
}

int32_t EqoRenderController::OnPlayResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnPlay, result, action, cookie, handle);
}

int32_t EqoRenderController::OnPauseResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnPause, result, action, cookie, handle);
}

int32_t EqoRenderController::OnStopResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnStop, result, action, cookie, handle);
}

int32_t EqoRenderController::OnSeekResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnSeek, result, action, cookie, handle);
}

int32_t EqoRenderController::OnNextResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnNext, result, action, cookie, handle);
}

int32_t EqoRenderController::OnPreviousResponse(int32_t result, Action *action, int32_t cookie,
                                                uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnPrevious, result, action, cookie, handle);
}

int32_t EqoRenderController::OnSetVolumeResponse(int32_t result, Action *action, int32_t cookie,
                                                 uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnSetVolume, result, action, cookie, handle);
}

int32_t EqoRenderController::OnSetMuteResponse(int32_t result, Action *action, int32_t cookie,
                                               uint32_t handle)
{
    return PlainResult(m_pMrcpPara->OnSetMute, result, action, cookie, handle);
}

int32_t EqoRenderController::OnGetVolumeResponse(int32_t result, Action *action, int32_t cookie,
                                                 uint32_t handle)
{
    if (!m_pMrcpPara->OnGetVolume)
        return UPNP_E_GENERAL;
    uintptr_t volume = 0;
    // What counts is whether the argument can be read, and the result is then passed along with
    // it. ReadUnsigned yields at most 32 bits, so the cast loses nothing.
    if (ReadUnsigned(action, "CurrentVolume", volume)) {
        m_pMrcpPara->OnGetVolume(result, static_cast<uint32_t>(volume), cookie, UdnOf(action), handle);
        return 0;
    }
    m_pMrcpPara->OnGetVolume(kUnreadable, 0, cookie, UdnOf(action), handle);
    return UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetMuteResponse(int32_t result, Action *action, int32_t cookie,
                                               uint32_t handle)
{
    if (!m_pMrcpPara->OnGetMute)
        return UPNP_E_GENERAL;
    UString value;
    // Only a missing or empty argument is unreadable. Any other text goes through StringToBool, so
    // an unknown word is reported as not muted.
    if (ReadOut(action, "CurrentMute", value) && value.GetSize() > 0) {
        m_pMrcpPara->OnGetMute(result, StringToBool(value.c_str()), cookie, UdnOf(action), handle);
        return 0;
    }
    m_pMrcpPara->OnGetMute(kUnreadable, 0, cookie, UdnOf(action), handle);
    return UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetCurrentTransportActionsResponse(int32_t result, Action *action,
                                                                  int32_t cookie, uint32_t handle)
{
    if (!m_pMrcpPara->OnGetCurrentTransportActions)
        return UPNP_E_GENERAL;
    UString value;
    // Kept apart from the size test so that the host can tell two cases, both reported as
    // kUnreadable: null means the argument is missing, an empty text means it was there without
    // content.
    bool present = ReadOut(action, "Actions", value);
    if (present && value.GetSize() > 0) {
        m_pMrcpPara->OnGetCurrentTransportActions(result, value.c_str(), cookie, UdnOf(action), handle);
        return 0;
    }
    m_pMrcpPara->OnGetCurrentTransportActions(kUnreadable, present ? TextOf(value) : nullptr, cookie,
                                              UdnOf(action), handle);
    return UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnXVroCommandResponse(int32_t result, Action *action, int32_t cookie,
                                                   uint32_t handle)
{
    if (!m_pMrcpPara->OnXVroCommand)
        return UPNP_E_GENERAL;
    UString value;
    // An empty CommandResult is a proper answer here and is passed on with the result, whereas an
    // empty Actions list above is not.
    if (ReadOut(action, "CommandResult", value)) {
        m_pMrcpPara->OnXVroCommand(result, TextOf(value), cookie, UdnOf(action), handle);
        return 0;
    }
    // A renderer whose description lacks the out-argument still answers:
    // the host must hear that its command came back without a result,
    // or it waits for the answer for ever.
    UPNP_LOG_DEBUG("X_VroCommand answer without CommandResult");
    // A failure code already present is kept, and only a success is replaced: 501 stays 501, while
    // 0 becomes 4.
    m_pMrcpPara->OnXVroCommand(result != 0 ? result : kUnreadable, "", cookie, UdnOf(action), handle);
    return UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetTransportInfoResponse(int32_t result, Action *action, int32_t cookie,
                                                        uint32_t handle)
{
    auto slot = m_pMrcpPara->OnGetTransportInfo;
    if (!slot)
        return UPNP_E_GENERAL;
    auto *record = HeapZeroed<YRGUPNP_TransportInfo>();
    // When the record could not be allocated the targets are null. They are never written then,
    // because the test of record comes first in the condition below and stops it before ReadTexts.
    const TextField fields[] = {
        {"CurrentTransportState", record ? &record->szCurrentTransportState : nullptr},
        {"CurrentTransportStatus", record ? &record->szCurrentTransportStatus : nullptr},
        {"CurrentSpeed", record ? &record->szCurrentSpeed : nullptr},
    };
    bool ok = record && result == 0 && ReadTexts(action, fields, 3);
    // A failed action hands on its fault or the stack's own code, so that the
    // host tells a renderer that answered from one that did not; only an
    // answer that could not be read is reported as such.
    if (ok)
        slot(result, record, cookie, UdnOf(action), handle);
    else
        slot(result != 0 ? result : kUnreadable, nullptr, cookie, UdnOf(action), handle);
    // Runs after the slot has returned, since the host reads these texts during the call. It also
    // releases what a ReadTexts that stopped early had copied.
    if (record)
        FreeTexts(fields, 3);
    HeapFree(record);
    return ok ? 0 : UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetTransportSettingsResponse(int32_t result, Action *action, int32_t cookie,
                                                            uint32_t handle)
{
    auto slot = m_pMrcpPara->OnGetTransportSettings;
    if (!slot)
        return UPNP_E_GENERAL;
    auto *record = HeapZeroed<YRGUPNP_TransportSettings>();
    const TextField fields[] = {
        {"PlayMode", record ? &record->szPlayMode : nullptr},
        {"RecQualityMode", record ? &record->szRecQualityMode : nullptr},
    };
    // Both texts are needed: if the second is missing the host gets a null record, and the first
    // is released by FreeTexts below.
    bool ok = record && result == 0 && ReadTexts(action, fields, 2);
    if (ok)
        slot(result, record, cookie, UdnOf(action), handle);
    else
        slot(kUnreadable, nullptr, cookie, UdnOf(action), handle);
    if (record)
        FreeTexts(fields, 2);
    HeapFree(record);
    return ok ? 0 : UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetMediaInfoResponse(int32_t result, Action *action, int32_t cookie,
                                                    uint32_t handle)
{
    auto slot = m_pMrcpPara->OnGetMediaInfo;
    if (!slot)
        return UPNP_E_GENERAL;
    auto *record = HeapZeroed<YRGUPNP_MediaInfo>();
    const TextField fields[] = {
        {"MediaDuration", record ? &record->szMediaDuration : nullptr},
        {"CurrentURI", record ? &record->szCurrentURI : nullptr},
        {"CurrentURIMetaData", record ? &record->szCurrentURIMetaData : nullptr},
        {"NextURI", record ? &record->szNextURI : nullptr},
        {"NextURIMetaData", record ? &record->szNextURIMetaData : nullptr},
        {"PlayMedium", record ? &record->szPlayMedium : nullptr},
        {"RecordMedium", record ? &record->szRecordMedium : nullptr},
        {"WriteStatus", record ? &record->szWriteStatus : nullptr},
    };
    // The track count is written straight into the record and owns no memory, so it needs no entry
    // in the table. One missing argument out of the nine makes the whole answer unreadable, and
    // the host then gets a null record, not a partial one.
    bool ok = record && result == 0 && ReadUnsigned(action, "NrTracks", record->nNrTracks) &&
              ReadTexts(action, fields, 8);
    if (ok)
        slot(result, record, cookie, UdnOf(action), handle);
    else
        slot(result != 0 ? result : kUnreadable, nullptr, cookie, UdnOf(action), handle);
    if (record)
        FreeTexts(fields, 8);
    HeapFree(record);
    return ok ? 0 : UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetPositionInfoResponse(int32_t result, Action *action, int32_t cookie,
                                                       uint32_t handle)
{
    auto slot = m_pMrcpPara->OnGetPositionInfo;
    if (!slot)
        return UPNP_E_GENERAL;
    auto *record = HeapZeroed<YRGUPNP_PositionInfo>();
    const TextField fields[] = {
        {"TrackDuration", record ? &record->szTrackDuration : nullptr},
        {"TrackMetaData", record ? &record->szTrackMetaData : nullptr},
        {"TrackURI", record ? &record->szTrackURI : nullptr},
        {"RelTime", record ? &record->szRelTime : nullptr},
        {"AbsTime", record ? &record->szAbsTime : nullptr},
    };
    // The two counters are read as signed numbers and come last, so the texts may already be
    // copied when one of them fails; FreeTexts below releases them. The 5 has to match the number
    // of table entries, here and there.
    bool ok = record && result == 0 && ReadUnsigned(action, "Track", record->nTrack) &&
              ReadTexts(action, fields, 5) && ReadSigned(action, "RelCount", record->nRelCount) &&
              ReadSigned(action, "AbsCount", record->nAbsCount);
    if (ok)
        slot(result, record, cookie, UdnOf(action), handle);
    else
        slot(result != 0 ? result : kUnreadable, nullptr, cookie, UdnOf(action), handle);
    if (record)
        FreeTexts(fields, 5);
    HeapFree(record);
    return ok ? 0 : UPNP_E_GENERAL;
}

int32_t EqoRenderController::OnGetProtocolInfoResponse(int32_t result, Action *action, int32_t cookie,
                                                       uint32_t handle)
{
    auto slot = m_pMrcpPara->OnGetProtocolInfo;
    if (!slot)
        return UPNP_E_GENERAL;
    auto *record = HeapZeroed<RendererProtocolInfoList>();
    // A missing Source or Sink is an empty list and does not spoil the answer: with Sink alone,
    // nSourceCount is 0 and ppSource is null. After a successful action only a failed allocation
    // leads to the null record.
    bool ok = record && result == 0 &&
              SplitToArray(action, "Source", record->nSourceCount, record->ppSource) &&
              SplitToArray(action, "Sink", record->nSinkCount, record->ppSink);
    // Passing 0 loses nothing, because ok already requires the result to be 0.
    if (ok)
        slot(0, record, cookie, UdnOf(action), handle);
    else
        slot(kUnreadable, nullptr, cookie, UdnOf(action), handle);
    if (record) {
        // Both lists are freed even if the second was never reached: the zeroed record then holds
        // a count of 0 and a null array for it.
        FreeArray(record->nSourceCount, record->ppSource);
        FreeArray(record->nSinkCount, record->ppSink);
    }
    HeapFree(record);
    return ok ? 0 : UPNP_E_GENERAL;
}

// Both reserved handlers accept their answer and drop it, without a call to the host.
int32_t EqoRenderController::OnReservedResponse1(int32_t, Action *, int32_t, uint32_t)
{
    return 0;
}

int32_t EqoRenderController::OnReservedResponse2(int32_t, Action *, int32_t, uint32_t)
{
    return 0;
}

// One entry of a service's state table, as an SCPD describes it, with the
// current value and the event moderation of a hosted service.
#ifndef UPNP_DESCRIPTION_STATEVARIABLE_H
#define UPNP_DESCRIPTION_STATEVARIABLE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"

class Service;
class UXmlElementNode;

struct AllowedValueRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = -1; // -1: the SCPD gave no step
};

class StateVariable : public virtual CUPnpBase
{
public:
    // The owner is only remembered, never deleted here.
    explicit StateVariable(Service *service);
    ~StateVariable() override;
    // Copying is barred because the destructor deletes the range and the strings; two copies would
    // delete them twice.
    StateVariable(const StateVariable &) = delete;
    StateVariable &operator=(const StateVariable &) = delete;

    int32_t SetValue(const char *text);
    int32_t ValidateValue(const char *text);
    // Pass 0 to ask about events of its own, non-zero to ask about reporting through LastChange.
    int32_t IsEvented(int32_t forLastChange) const;
    // Not const: an answer of 1 also records the current time as the last event.
    int32_t IsEventDue();
    int32_t SetModeration(uint64_t ms);
    int32_t GetSCPDXML(UXmlElementNode *parent) const;

    const UString &GetName() const { return name; }
    const UString &GetValue() const { return value; }
    const UString &GetDataType() const { return dataType; }
    const UString &GetDefaultValue() const { return defaultValue; }
    Service *GetService() const { return service; }
    const AllowedValueRange *GetAllowedRange() const { return allowedRange; }
    const UPtrArray &GetAllowedValues() const { return allowedValues; }
    int32_t GetSendEvents() const { return sendEvents; }

    // Filled by the SCPD reader of Service.
    UString &Name() { return name; }
    UString &DataType() { return dataType; }
    UString &DefaultValue() { return defaultValue; }
    UPtrArray &AllowedValues() { return allowedValues; }
    void SetSendEvents(int32_t flag) { sendEvents = flag; }
    // Takes ownership of range and deletes the previous one.
    void SetAllowedRange(AllowedValueRange *range);

private:
    Service *service;
    AllowedValueRange *allowedRange = nullptr;
    UString name;
    UString dataType;
    // Changed only by SetValue; defaultValue is not copied into it.
    UString value;
    UString defaultValue;
    // Owned UString pointers; whoever fills the array through AllowedValues() hands them over.
    UPtrArray allowedValues;
    int32_t sendEvents = 0;
    // On the same scale as lastEventTime; 0 lets every IsEventDue call through.
    uint64_t eventInterval = 0;
    uint64_t lastEventTime = 0;
};

#endif

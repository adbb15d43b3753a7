// One argument of an action: its name, direction, related state variable and
// the value a caller fills in or an answer brings back.
#ifndef UPNP_DESCRIPTION_ARGUMENT_H
#define UPNP_DESCRIPTION_ARGUMENT_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

class StateVariable;
class UXmlElementNode;

class Argument : public virtual CUPnpBase
{
public:
    static Argument *New(const char *name, const char *direction, StateVariable *relatedStateVariable,
                         int32_t isRetval);
    static Argument *NewCopy(const Argument &other);
    Argument() = default;
    int32_t Construct(const char *name, const char *direction, StateVariable *relatedStateVariable,
                      int32_t isRetval);

    int32_t SetValue(const char *text);
    const UString &GetValue() const { return value; }
    const UString &GetName() const { return name; }
    const UString &GetDirection() const { return direction; }
    StateVariable *GetRelatedStateVariable() const { return relatedStateVariable; }
    int32_t IsRetval() const { return isRetval; }
    int32_t GetSCPDXML(UXmlElementNode *parent) const;

private:
    // Set only by SetValue; NewCopy does not carry it over, so a fresh copy has none.
    UString value;
    UString name;
    UString direction;
    // Borrowed: nothing here deletes it and copies share the pointer, so the state variable must
    // outlive every argument that refers to it. May be null, which GetSCPDXML allows for.
    StateVariable *relatedStateVariable = nullptr;
    // Nonzero makes GetSCPDXML add a retval element without text after the other three; zero
    // leaves that element out.
    int32_t isRetval = 0;
};

#endif

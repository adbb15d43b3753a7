// Lookups over element trees used by the description, SOAP and DIDL-Lite
// readers, and the writer that turns a tree into text.
#ifndef BASEUTILITY_UXMLHELPER_H
#define BASEUTILITY_UXMLHELPER_H

#include "baseutility/uptrarray.h"
#include "baseutility/uxml.h"

class UXmlHelper : public CUPnpBase
{
public:
    // The namespace argument: "" restricts the lookup to the element's own
    // namespace (no restriction when it has none); any other value, null
    // included, restricts nothing. GetChildElements ignores it.
    static int GetChildElements(const UXmlElementNode *element, UPtrArray &out, const char *localName,
                                const char *ns);
    static int GetChildNodeText(const UXmlElementNode *element, const char *localName, UString &out,
                                const char *ns);
    static int GetNodeAttribute(const UXmlElementNode *element, const char *localName, UString &out,
                                const char *ns);
    static int FindNodeAttribute(const UXmlElementNode *element, const char *localName,
                                 UXmlAttribute **attribute, const char *ns);
    static UXmlElementNode *GetChildNode(const UXmlElementNode *element, const char *localName,
                                         const char *ns);
    static int AddTextElement(UXmlElementNode *parent, const char *name, const char *text,
                              const char *prefix);
    // Writes the tree with two-space indentation and empty-element tags.
    static int Serialize(const UXmlElementNode *element, UString &out);
};

#endif

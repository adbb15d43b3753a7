/*
 * Looks up children, text and attributes in an element tree, appends text elements to one and
 * writes a tree out as text. Lookups that take a namespace turn it into a URI or null through
 * Restriction before matching. Node and attribute pointers handed back still belong to the tree,
 * whereas text is copied into the caller's string.
 */
#include "baseutility/uxmlhelper.h"

#include <cstring>
#include <limits>

#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxmlserializer.h"

namespace
{

// The URI that restricts a lookup, or null for no restriction.
const char *Restriction(const UXmlElementNode *element, const char *ns)
{
    if (!ns || *ns)
        return nullptr;
    const UString *own = element->GetNamespaceUri();
    return own ? own->c_str() : nullptr;
}

bool Equal(const UString &s, const char *text)
{
    // A string without a buffer counts as empty, because strcmp must not be given null.
    return std::strcmp(s.c_str() ? s.c_str() : "", text) == 0;
}

} // namespace

// Appends to out without clearing it first, so matches add up over several calls; no match at all
// still gives 0.
int UXmlHelper::GetChildElements(const UXmlElementNode *element, UPtrArray &out, const char *localName,
                                 const char * /*ns*/)
{
    if (!element || !localName)
        return UPNP_E_GENERAL;
    for (int i = 0; i < element->GetChildren().GetSize(); ++i) {
        UXmlElementNode *child = element->GetChildAt(i)->ToElement();
        if (child && Equal(child->GetLocalName(), localName))
            out.Add(child);
    }
    return 0;
}

// A child that exists but has no text gives 0 and leaves out as reset on entry, while a missing
// child is an error.
int UXmlHelper::GetChildNodeText(const UXmlElementNode *element, const char *localName, UString &out,
                                 const char *ns)
{
    out.Construct(nullptr);
    if (!element)
        return UPNP_E_GENERAL;
    UXmlElementNode *child = element->FindChild(localName, Restriction(element, ns), 0);
    if (!child)
        return UPNP_E_GENERAL;
    if (UString *text = child->GetTextAt(0))
        return out.Assign(*text) == 0 ? 0 : UPNP_E_GENERAL;
    return 0;
}

// The first match in attribute order wins. The output pointer is nulled before the other checks,
// so a failed lookup cannot leave an old pointer in it.
int UXmlHelper::FindNodeAttribute(const UXmlElementNode *element, const char *localName,
                                  UXmlAttribute **attribute, const char *ns)
{
    if (!attribute)
        return UPNP_E_GENERAL;
    *attribute = nullptr;
    if (!element || !localName)
        return UPNP_E_GENERAL;
    const char *uri = Restriction(element, ns);
    for (int i = 0; i < element->GetAttributes().GetSize(); ++i) {
        UXmlAttribute *a = element->GetAttributeAt(i);
        if (!Equal(a->GetName(), localName))
            continue;
        if (uri) {
            // The match is by URI, not by prefix: the attribute's prefix is resolved from this
            // element, and an unbound one is no match.
            const UString *bound = element->LookupNamespaceUri(a->GetPrefix().c_str());
            if (!bound || !Equal(*bound, uri))
                continue;
        }
        *attribute = a;
        return 0;
    }
    return UPNP_E_GENERAL;
}

int UXmlHelper::GetNodeAttribute(const UXmlElementNode *element, const char *localName, UString &out,
                                 const char *ns)
{
    out.Construct(nullptr);
    UXmlAttribute *a = nullptr;
    if (FindNodeAttribute(element, localName, &a, ns) != 0)
        return UPNP_E_GENERAL;
    return out.Assign(a->GetValue()) == 0 ? 0 : UPNP_E_GENERAL;
}

UXmlElementNode *UXmlHelper::GetChildNode(const UXmlElementNode *element, const char *localName,
                                          const char *ns)
{
    if (!element)
        return nullptr;
    return element->FindChild(localName, Restriction(element, ns), 0);
}

// The new element is ours until AppendChild returns 0, hence the delete on both failure paths.
// Null or empty text adds no text node, so Serialize writes the element as an empty tag.
int UXmlHelper::AddTextElement(UXmlElementNode *parent, const char *name, const char *text,
                               const char *prefix)
{
    if (!parent)
        return UPNP_E_GENERAL;
    UXmlElementNode *e = UXmlElementNode::NewNs(prefix, name);
    if (!e)
        return UPNP_E_GENERAL;
    if (text && *text && e->AppendText(text) != 0) {
        delete e;
        return UPNP_E_GENERAL;
    }
    int rc = parent->AppendChild(e);
    if (rc != 0)
        delete e;
    return rc;
}

int UXmlHelper::Serialize(const UXmlElementNode *element, UString &out)
{
    UMemoryStream *stream = UMemoryStream::New(0);
    if (!stream)
        return UPNP_E_GENERAL;
    {
        // The serializer keeps a bare pointer to the stream, so this scope ends its life before
        // the stream is deleted.
        UXmlSerializer serializer(stream, 2, 1);
        serializer.Serialize(element);
    }
    uint64_t remaining = 0;
    stream->GetRemaining(&remaining);
    // The length must fit an int32_t with one to spare: 2147483646 bytes pass, 2147483647 do not.
    if (remaining > static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - 1)) {
        delete stream;
        return UPNP_E_XML_WRITE;
    }
    int32_t n = static_cast<int32_t>(remaining);
    int rc = 0;
    if (out.resize(n) != 0) {
        rc = UPNP_E_GENERAL;
    } else if (n > 0) {
        int32_t got = 0;
        rc = stream->Read(const_cast<char *>(out.c_str()), n, &got);
    }
    delete stream;
    return rc;
}

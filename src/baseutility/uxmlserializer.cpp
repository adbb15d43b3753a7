/*
 * Writes XML as a series of events, either called one by one or produced by Serialize, which walks
 * a node tree through the same methods. A start tag is left without its ">" so that attributes can
 * follow; the next content closes it, or the end tag turns it into "/>". Attributes must therefore
 * come directly after StartElement, and each StartElement needs its EndElement. The open-tag flag,
 * the nesting depth and the note that text came last decide where line breaks and spaces go.
 */
#include "baseutility/uxmlserializer.h"

#include <cstring>

#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"
#include "baseutility/uxml.h"

namespace
{

bool HasText(const char *s)
{
    return s && *s;
}

// Control characters that XML 1.0 allows neither raw nor as references; they
// are dropped so that what is written always parses.
bool IsForbiddenControl(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

UXmlSerializer::UXmlSerializer(UOutputStream *out, int32_t indentStep, int32_t emptyElementTag)
    : out(out), indentStep(indentStep), emptyElementTag(emptyElementTag)
{
}

int UXmlSerializer::CloseStartTag()
{
    if (!openStartTag)
        return 0;
    openStartTag = 0;
    return out->WriteBytes(">", 1);
}

// Begins a new line, except before the start tag of the root, so the output has no leading blank
// line. With a step of 2, depth 3 gives 6 spaces.
int UXmlSerializer::WriteIndent(bool forStartTag)
{
    if (!forStartTag || depth != 0) {
        int rc = out->WriteBytes("\n", 1);
        if (rc != 0)
            return rc;
    }
    int64_t width = static_cast<int64_t>(indentStep) * depth;
    if (width <= 0)
        return 0;
    if (indent.GetSize() != width) {
        // Rebuilt only when the width changes.
        if (indent.resize(static_cast<int32_t>(width)) != 0)
            return UPNP_E_GENERAL;
        std::memset(const_cast<char *>(indent.c_str()), ' ', static_cast<size_t>(width));
    }
    return out->WriteBytes(indent.c_str(), static_cast<int32_t>(width));
}

int UXmlSerializer::StartElement(const char *prefix, const char *name)
{
    if (!out)
        return UPNP_E_GENERAL;
    CloseStartTag();
    // Indents before depth grows: the root sits at 0 and its children at one step. EndElement
    // lowers depth first, so both tags of an element line up.
    if (indentStep != 0)
        WriteIndent(true);
    ++depth;
    openStartTag = 1;
    lastWasText = 0;
    out->WriteBytes("<", 1);
    if (HasText(prefix)) {
        out->WriteString(prefix);
        out->WriteBytes(":", 1);
    }
    return out->WriteString(name);
}

int UXmlSerializer::EndElement(const char *prefix, const char *name)
{
    if (!out)
        return UPNP_E_GENERAL;
    --depth;
    int rc;
    if (openStartTag) {
        openStartTag = 0;
        // Nothing was written since the start tag, so the element is empty and "<a" can become
        // "<a/>".
        if (emptyElementTag) {
            lastWasText = 0;
            rc = out->WriteBytes("/>", 2);
            return rc;
        }
        if ((rc = out->WriteBytes(">", 1)) != 0)
            return rc;
    }
    // An end tag right after text stays on the same line, since a break would add whitespace to
    // the content: "<a>x</a>". After a child element it gets its own line.
    if (indentStep != 0 && !lastWasText)
        WriteIndent(false);
    lastWasText = 0;
    if ((rc = out->WriteBytes("</", 2)) != 0)
        return rc;
    if (HasText(prefix)) {
        out->WriteString(prefix);
        out->WriteBytes(":", 1);
    }
    out->WriteString(name);
    return out->WriteBytes(">", 1);
}

// Must be called while the start tag is open, as it writes at the current position. A null or
// empty value gives name="".
int UXmlSerializer::Attribute(const char *prefix, const char *name, const char *value)
{
    if (!out)
        return UPNP_E_GENERAL;
    out->WriteBytes(" ", 1);
    if (HasText(prefix)) {
        out->WriteString(prefix);
        int rc = out->WriteBytes(":", 1);
        if (rc != 0)
            return rc;
    }
    out->WriteString(name);
    out->WriteBytes("=\"", 2);
    EscapeText(value, true);
    return out->WriteBytes("\"", 1);
}

// Escapes in attribute mode too, so a quote in text becomes &quot; and a line feed &#xA;. Empty
// text still closes the start tag, giving "<a></a>" instead of "<a/>".
int UXmlSerializer::Text(const char *text)
{
    if (!out)
        return UPNP_E_GENERAL;
    CloseStartTag();
    lastWasText = 1;
    EscapeText(text, true);
    return 0;
}

// The text goes out unescaped, so it must not contain "]]>", which would end the section early.
int UXmlSerializer::CData(const char *text)
{
    if (!out)
        return UPNP_E_GENERAL;
    CloseStartTag();
    lastWasText = 1;
    out->WriteString("<![CDATA[");
    out->WriteString(text);
    return out->WriteString("]]>");
}

int UXmlSerializer::Comment(const char *text)
{
    if (!out)
        return UPNP_E_GENERAL;
    CloseStartTag();
    lastWasText = 1;
    out->WriteString("<!--");
    out->WriteString(text);
    return out->WriteString("-->");
}

// Copies unchanged stretches in one write and breaks them at bytes to replace. For "a&b" it writes
// "a", then "&amp;", then the tail "b". A null replacement keeps the byte; an empty one drops it.
int UXmlSerializer::EscapeText(const char *text, bool attributeMode)
{
    if (!HasText(text))
        return 0;
    const char *run = text;
    const char *p = text;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        const char *replacement = nullptr;
        switch (c) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '\'':
            replacement = "&apos;";
            break;
        case '"':
            replacement = attributeMode ? "&quot;" : nullptr;
            break;
        case '\t':
            // XML parsers turn raw tabs and line feeds in attribute values into spaces; references
            // survive.
            replacement = attributeMode ? "&#x9;" : nullptr;
            break;
        case '\n':
            replacement = attributeMode ? "&#xA;" : nullptr;
            break;
        // Escaped in both modes, because a parser would read a raw carriage return as a line feed.
        case '\r':
            replacement = "&#xD;";
            break;
        default:
            if (IsForbiddenControl(c))
                replacement = "";
            break;
        }
        if (!replacement)
            continue;
        if (p > run)
            out->WriteBytes(run, static_cast<int32_t>(p - run));
        if (*replacement)
            out->WriteString(replacement);
        run = p + 1;
    }
    if (p > run)
        out->WriteBytes(run, static_cast<int32_t>(p - run));
    return 0;
}

// Recurses once per nesting level. Nodes that are neither text nor element are skipped.
void UXmlSerializer::WriteNode(const UXmlNode *node)
{
    if (!node)
        return;
    if (const UXmlTextNode *text = node->ToText()) {
        Text(text->GetText().c_str());
        return;
    }
    const UXmlElementNode *e = node->ToElement();
    if (!e)
        return;
    const char *prefix = e->GetPrefix().c_str();
    const char *name = e->GetLocalName().c_str() ? e->GetLocalName().c_str() : "";
    StartElement(prefix, name);
    for (int i = 0; i < e->GetAttributes().GetSize(); ++i) {
        const UXmlAttribute *a = e->GetAttributeAt(i);
        Attribute(a->GetPrefix().c_str(), a->GetName().c_str() ? a->GetName().c_str() : "",
                  a->GetValue().c_str());
    }
    if (const UXmlNamespaceMap *map = e->GetNamespaceMap()) {
        for (int i = 0; i < map->GetCount(); ++i) {
            const StringPair *pair = map->GetAt(i);
            // An empty prefix is the default namespace, written xmlns="uri"; prefix p gives
            // xmlns:p="uri".
            if (pair->first.GetSize() == 0)
                Attribute(nullptr, "xmlns", pair->second.c_str());
            else
                Attribute("xmlns", pair->first.c_str(), pair->second.c_str());
        }
    }
    for (int i = 0; i < e->GetChildren().GetSize(); ++i)
        WriteNode(e->GetChildAt(i));
    EndElement(prefix, name);
}

// StartDocument writes nothing in this class, so the output begins with the root tag and has no
// XML declaration.
int UXmlSerializer::Serialize(const UXmlNode *node)
{
    StartDocument();
    WriteNode(node);
    return 0;
}

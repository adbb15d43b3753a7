// The one XML writer of the stack: start element, attribute, text and end
// element events written to an output stream, with optional indentation.
#ifndef BASEUTILITY_UXMLSERIALIZER_H
#define BASEUTILITY_UXMLSERIALIZER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"

class UOutputStream;
class UXmlNode;

class UXmlSerializer : public virtual CUPnpBase
{
public:
    UXmlSerializer(UOutputStream *out, int32_t indentStep, int32_t emptyElementTag);
    UXmlSerializer(const UXmlSerializer &) = delete;
    UXmlSerializer &operator=(const UXmlSerializer &) = delete;

    virtual int StartDocument() { return 0; }
    virtual int EndDocument() { return openStartTag ? UPNP_E_GENERAL : 0; }
    virtual int StartElement(const char *prefix, const char *name);
    virtual int EndElement(const char *prefix, const char *name);
    virtual int Attribute(const char *prefix, const char *name, const char *value);
    virtual int Text(const char *text);
    virtual int CData(const char *text);
    virtual int Comment(const char *text);

    int Serialize(const UXmlNode *node);

private:
    int CloseStartTag();
    int WriteIndent(bool forStartTag);
    int EscapeText(const char *text, bool attributeMode);
    void WriteNode(const UXmlNode *node);

    // Borrowed: this class never deletes it, so it must stay alive while events are written. With
    // null the element, attribute and text methods return UPNP_E_GENERAL.
    UOutputStream *out;
    // 1 from StartElement until the first content or the end tag completes the start tag.
    int32_t openStartTag = 0;
    // Elements started and not yet ended; multiplied by indentStep for the width.
    int32_t depth = 0;
    // Spaces per level; 0 also turns off the line breaks.
    int32_t indentStep;
    // Spaces kept from the last indentation for reuse.
    UString indent;
    // 1 when text, CDATA or a comment was written last.
    int32_t lastWasText = 0;
    int32_t emptyElementTag;
};

#endif

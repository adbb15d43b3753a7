// The stack's XML reader: a byte-at-a-time state machine (UXmlProcessor)
// feeding a tree builder (UXmlParser) that produces the small document model
// below. Texts are bytes; nothing is decoded and no DTD is processed.
#ifndef BASEUTILITY_UXML_H
#define BASEUTILITY_UXML_H

#include <cstdint>
#include <string>

#include "baseutility/ustring.h"
#include "baseutility/uptrarray.h"
#include "baseutility/upnpbase.h"

// Turns XML text into a tree of elements, attributes and text, and lets callers search and edit
// that tree. UXmlParser takes in the text or stream and keeps the element being filled;
// UXmlProcessor holds a pointer back to it as its handler and finds the tags, attributes and text
// for its On... methods. Nodes link both ways, through child arrays downwards and a parent pointer
// upwards. Spans point straight into the document, so the text must stay in place and unchanged
// until parsing ends.
class UMemoryStream;
class UXmlElementNode;
class UXmlTextNode;
class UXmlParser;

// Character classes of the parser. Bytes of 128 and above count as text
// bytes but never as name bytes.
inline bool IsXmlWhiteSpace(unsigned char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n';
}
inline bool IsXmlLetter(unsigned char c)
{
    // ASCII ranges only, so the result doesn't depend on the locale as isalpha would.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsXmlDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
inline bool IsXmlNameChar(unsigned char c)
{
    // The colon counts, so a:b is one run of name bytes. Position isn't considered: 1a passes too,
    // and a stricter first byte needs its own test.
    return IsXmlLetter(c) || IsXmlDigit(c) || c == '.' || c == '-' || c == '_' || c == ':';
}
inline bool IsXmlEntityNameChar(unsigned char c)
{
    // The # admits numeric references: in &#65; the run of accepted bytes is #65, since & and ;
    // both fail.
    return IsXmlNameChar(c) || c == '#';
}
inline bool IsXmlChar(unsigned char c)
{
    // Below 32 only tab, line feed and carriage return pass; a zero byte fails.
    return IsXmlWhiteSpace(c) || c >= 32;
}
inline bool IsXmlValueChar(unsigned char c)
{
    // Both quote characters pass, so the closing quote of a value must be tested for before this.
    return IsXmlChar(c) && c != '&' && c != '<';
}

// A span of the text being parsed.
class CMTmpStr : public CUPnpBase
{
public:
    CMTmpStr() = default;
    void Reset(const char *at)
    {
        start = at;
        length = 0;
    }
    // Borrowed and not zero-terminated; only length marks the end.
    const char *start = nullptr;
    int32_t length = 0;
};

class UXmlNode : public virtual CUPnpBase
{
public:
    UXmlNode() = default;
    UXmlNode(const UXmlNode &) = delete;
    UXmlNode &operator=(const UXmlNode &) = delete;

    // Stand in for casts: each conversion yields null here, and a node class overrides just its
    // own pair, so callers test the result for null.
    virtual const UXmlElementNode *ToElement() const { return nullptr; }
    virtual UXmlElementNode *ToElement() { return nullptr; }
    virtual const UXmlTextNode *ToText() const { return nullptr; }
    virtual UXmlTextNode *ToText() { return nullptr; }
    // Virtual because elements replace it, while text nodes keep this plain store.
    virtual void SetParent(UXmlNode *node) { parent = node; }

    UXmlNode *GetParent() const { return parent; }

protected:
    UXmlNode *parent = nullptr;
};

class UXmlTextNode : public UXmlNode
{
public:
    static UXmlTextNode *New(const char *text);
    static UXmlTextNode *NewN(const char *bytes, int32_t length);

    const UXmlTextNode *ToText() const override { return this; }
    UXmlTextNode *ToText() override { return this; }

    UString &GetText() { return text; }
    const UString &GetText() const { return text; }

private:
    UString text;
};

class UXmlAttribute : public virtual CUPnpBase
{
public:
    static UXmlAttribute *New(const char *qualifiedName, const char *value);
    static UXmlAttribute *NewNs(const char *prefix, const char *localName, const char *value);

    int Construct(const char *qualifiedName, const char *value);
    // Builds from byte ranges; the parser hands spans of the document.
    int ConstructN(const char *qualifiedName, int32_t nameLength, const char *value, int32_t valueLength);

    UString &GetPrefix() { return prefix; }
    UString &GetName() { return name; }
    UString &GetValue() { return value; }
    const UString &GetPrefix() const { return prefix; }
    const UString &GetName() const { return name; }
    const UString &GetValue() const { return value; }
    int SetValue(const char *text);

private:
    UString prefix;
    UString name;
    UString value;
};

// There is no virtual destructor or base class, so delete it as a StringPair; deleting an untyped
// pointer would skip both string destructors.
struct StringPair {
    UString first;
    UString second;

    // A heap pair holding copies of both texts; null when either copy fails.
    static StringPair *New(const char *first, const char *second);
};

class UXmlNamespaceMap : public virtual CUPnpBase
{
public:
    UXmlNamespaceMap() = default;
    ~UXmlNamespaceMap() override;
    UXmlNamespaceMap(const UXmlNamespaceMap &) = delete;
    UXmlNamespaceMap &operator=(const UXmlNamespaceMap &) = delete;

    int SetNamespaceUri(const char *prefix, const char *uri);
    UString *GetNamespaceUri(const char *prefix);
    int GetCount() const { return pairs.GetSize(); }
    // The index isn't checked here; keep it within 0 to GetCount() - 1.
    StringPair *GetAt(int i) const { return static_cast<StringPair *>(pairs.GetAt(i)); }

private:
    UPtrArray pairs;
};

class UXmlElementNode : public UXmlNode
{
public:
    static UXmlElementNode *New(const char *qualifiedName);
    static UXmlElementNode *NewN(const char *qualifiedName, int32_t length);
    static UXmlElementNode *NewNs(const char *prefix, const char *localName);

    UXmlElementNode() = default;
    ~UXmlElementNode() override;

    const UXmlElementNode *ToElement() const override { return this; }
    UXmlElementNode *ToElement() override { return this; }
    void SetParent(UXmlNode *node) override;

    UString &GetPrefix() { return prefix; }
    UString &GetLocalName() { return localName; }
    const UString &GetPrefix() const { return prefix; }
    const UString &GetLocalName() const { return localName; }
    // Adding through this reference stores just the pointer and leaves the node's parent unset.
    UPtrArray &GetChildren() { return children; }
    UPtrArray &GetAttributes() { return attributes; }
    const UPtrArray &GetChildren() const { return children; }
    const UPtrArray &GetAttributes() const { return attributes; }
    // The array holds untyped pointers, so a child must be stored as a UXmlNode pointer; with a
    // virtual base, another pointer type need not carry the same address.
    UXmlNode *GetChildAt(int i) const { return static_cast<UXmlNode *>(children.GetAt(i)); }
    UXmlAttribute *GetAttributeAt(int i) const { return static_cast<UXmlAttribute *>(attributes.GetAt(i)); }
    UXmlNamespaceMap *GetNamespaceMap() const { return namespaceMap; }
    UXmlElementNode *GetNamespaceScope() const { return namespaceScope; }

    int AppendChild(UXmlNode *node);
    int AppendText(const char *text);
    int AppendTextN(const char *bytes, int32_t length);
    int AddAttribute(const char *qualifiedName, const char *value);
    int AddAttributeN(const char *qualifiedName, int32_t nameLength, const char *value, int32_t valueLength);
    int SetAttributeNs(const char *prefix, const char *localName, const char *value);
    int SetAttribute(const char *localName, const char *value);

    UXmlElementNode *FindChild(const char *localName, const char *ns, int index) const;
    // Const covers the element only: the returned string can still be changed through the pointer.
    UString *FindAttribute(const char *localName, const char *ns) const;
    UString *GetTextAt(int index) const;
    UString *GetNamespaceUri() const;
    UString *LookupNamespaceUri(const char *prefix) const;
    int SetNamespace(const char *prefix, const char *uri);

private:
    int ConstructName(const char *qualifiedName, int32_t length);
    void UpdateScope();

    UString prefix;
    UString localName;
    UPtrArray children;
    UPtrArray attributes;
    // Null until a map is created, so users of GetNamespaceMap must allow for null.
    UXmlNamespaceMap *namespaceMap = nullptr;
    UXmlElementNode *namespaceScope = nullptr;
};

// The byte-at-a-time reader. Each byte is examined once by the handler of
// the current state; names, values and text are kept as spans of the
// document until the builder copies them.
class UXmlProcessor : public CUPnpBase
{
public:
    UXmlProcessor(UXmlParser *handler, const char *base);
    ~UXmlProcessor() override;
    UXmlProcessor(const UXmlProcessor &) = delete;
    UXmlProcessor &operator=(const UXmlProcessor &) = delete;

    int ProcessBuffer(const char *bytes, int64_t count);
    // Gets the byte's value but not its address, so spans have to be placed by means of base and
    // index.
    int ProcessingOneChar(unsigned char c);
    // Gathered text must be handed on before the next tag is reported, or it would land under the
    // wrong element.
    int FlushPendingText();
    static int ResolveEntity(const char *name, int32_t length, std::string &out);

    int64_t GetIndex() const { return index; }

private:
    // A piece of text that is mostly a span of the document but may have
    // been interrupted by a reference, a comment or a CDATA boundary; the
    // parts already behind an interruption are collected in `spill`.
    struct Piece {
        CMTmpStr span;
        // For a&lt;b the bytes a and < end up here and the span restarts at b, so the whole text
        // is spill followed by span.
        std::string spill;
        // Separate from testing spill for emptiness, because an interruption with no text before
        // it, such as a leading comment, adds no bytes.
        bool spilled = false;
    };
    int ExtendPiece(Piece &piece, const char *at, int32_t count);
    int SpillPiece(Piece &piece);
    void RestartPiece(Piece &piece, const char *at);
    // The bytes may lie in the document or in spill, so use them before the piece is extended or
    // restarted.
    void PieceBytes(Piece &piece, const char **bytes, int32_t *length);
    int Error();
    int MoveTo(int nextState, int nextSubState);
    int EndElement(const char *qualifiedName, int32_t length);

    UXmlParser *handler;
    const char *base;
    int state = 0;
    int subState = 0;
    CMTmpStr nameSpan;
    // A value can contain references and so needs a Piece; a name can't, so nameSpan is a plain
    // span.
    Piece valueSpan;
    Piece pendingText;
    // Kept apart because the surrounding value or text is still open while a reference is read.
    CMTmpStr entitySpan;
    int64_t index = 0;
};

class UXmlParser : public virtual CUPnpBase
{
public:
    // Documents from the network are capped; callers that read larger
    // trusted texts raise the limit.
    static constexpr int64_t kDefaultMaxDocumentSize = 1024 * 1024;
    // The size cap alone doesn't bound nesting: 1048576 bytes have room for 349525 nested <a>
    // tags, enough to exhaust the stack of a recursive tree walk.
    static constexpr int kMaxDepth = 256;

    explicit UXmlParser(int keepWhitespace = 0, int64_t maxDocumentSize = kDefaultMaxDocumentSize);
    ~UXmlParser() override;
    UXmlParser(const UXmlParser &) = delete;
    UXmlParser &operator=(const UXmlParser &) = delete;

    virtual int Parse(const char *text, UXmlElementNode **root);
    virtual int ParseStream(UMemoryStream *stream, UXmlElementNode **root);

    int OnStartElement(const char *qualifiedName, int32_t length);
    int OnElementAttribute(const char *qualifiedName, int32_t nameLength, const char *value,
                           int32_t valueLength);
    int OnEndElement(const char *qualifiedName, int32_t length);
    int OnCharacterData(const char *bytes, int32_t length);

    int64_t GetMaxDocumentSize() const { return maxDocumentSize; }

private:
    int Finish(int processed, UXmlElementNode **out);
    void DiscardTree();

    UXmlElementNode *root = nullptr;
    // Points into the tree under root, so whatever frees or hands over root must clear this too,
    // or it dangles.
    UXmlElementNode *current = nullptr;
    int keepWhitespace;
    int depth = 0;
    // Chosen at construction; there is a getter but no setter.
    int64_t maxDocumentSize;
};

#endif

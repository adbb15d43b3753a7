/*
 * Turns XML text into a tree of elements, attributes and text nodes, and answers look-ups on that
 * tree. UXmlProcessor is a state machine fed with bytes; it marks names, values and text as spans
 * of the document and passes them to the UXmlParser callbacks. The parser hangs new nodes under
 * its open element, current, and moves a closed top-level element to root, which Parse and
 * ParseStream hand to the caller. Elements own their children, attributes and namespace map, and
 * remember the nearest ancestor that has a map. The document buffer must stay in place until
 * parsing ends, because the spans point into it.
 */
#include "baseutility/uxml.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "baseutility/umemorystream.h"
#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"

namespace
{

// Comparing the lengths first keeps memcmp within both ranges. Length 0 is settled without memcmp
// because c_str() of an empty string may be null.
bool EqualBytes(const UString &s, const char *bytes, int32_t length)
{
    if (s.GetSize() != length)
        return false;
    return length == 0 || std::memcmp(s.c_str(), bytes, static_cast<size_t>(length)) == 0;
}

// Null counts as empty on both sides, so an unprefixed name, whose prefix is in the empty state,
// matches the prefix "".
bool EqualText(const UString &s, const char *text)
{
    const char *mine = s.c_str() ? s.c_str() : "";
    return std::strcmp(mine, text ? text : "") == 0;
}

// A UString that holds exactly the given bytes; the empty range leaves the
// string in its empty state so that unprefixed names cost no allocation.
int AssignBytes(UString &s, const char *bytes, int32_t length)
{
    if (length <= 0) {
        s.Clear();
        return 0;
    }
    return s.ConstructN(bytes, length);
}

// Splits at the first colon: "p:name" gives prefix "p", "name" none.
int AssignQualifiedName(UString &prefix, UString &localName, const char *qualifiedName, int32_t length)
{
    // The length must not be negative, since it becomes a size_t. Without a colon p stays 0, which
    // empties the prefix.
    const void *colon = std::memchr(qualifiedName, ':', static_cast<size_t>(length));
    int32_t p = colon ? static_cast<int32_t>(static_cast<const char *>(colon) - qualifiedName) : 0;
    int rc = AssignBytes(prefix, qualifiedName, p);
    if (rc != 0)
        return rc;
    // For the 6 bytes "p:name" p is 1, so the local name starts at offset 2 and has 6 - 1 - 1 = 4
    // bytes. Later colons stay in the local name: "a:b:c" gives "a" and "b:c".
    return colon ? AssignBytes(localName, qualifiedName + p + 1, length - p - 1)
                 : AssignBytes(localName, qualifiedName, length);
}

// Writes one to four bytes, with the top bits in the lead byte and six bits in each byte after it.
// For 0x20AC the third branch gives 0xE0 | 2 = 0xE2, 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC.
// The caller keeps cp at or below 0x10FFFF, the most that the four-byte form is used for.
void AppendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// ---------------------------------------------------------------- text node

UXmlTextNode *UXmlTextNode::New(const char *text)
{
    return NewN(text ? text : "", text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

UXmlTextNode *UXmlTextNode::NewN(const char *bytes, int32_t length)
{
    auto *node = new (std::nothrow) UXmlTextNode();
    if (!node)
        return nullptr;
    // An empty text node still carries a buffer, so c_str() is never null.
    int rc = length > 0 ? node->text.ConstructN(bytes, length) : node->text.Construct(nullptr);
    if (rc != 0) {
        delete node;
        return nullptr;
    }
    return node;
}

// ---------------------------------------------------------------- attribute

UXmlAttribute *UXmlAttribute::New(const char *qualifiedName, const char *value)
{
    auto *a = new (std::nothrow) UXmlAttribute();
    if (!a)
        return nullptr;
    if (a->Construct(qualifiedName, value) != 0) {
        delete a;
        return nullptr;
    }
    return a;
}

// Prefix and local name come in separately, so no colon is looked for. Null arguments count as
// empty text.
UXmlAttribute *UXmlAttribute::NewNs(const char *prefix, const char *localName, const char *value)
{
    auto *a = new (std::nothrow) UXmlAttribute();
    if (!a)
        return nullptr;
    const char *p = prefix ? prefix : "";
    if (AssignBytes(a->prefix, p, static_cast<int32_t>(std::strlen(p))) != 0 ||
        a->name.Construct(localName ? localName : "") != 0 || a->value.Construct(value ? value : "") != 0) {
        delete a;
        return nullptr;
    }
    return a;
}

int UXmlAttribute::Construct(const char *qualifiedName, const char *value)
{
    if (!qualifiedName || !value)
        return UPNP_E_GENERAL;
    return ConstructN(qualifiedName, static_cast<int32_t>(std::strlen(qualifiedName)), value,
                      static_cast<int32_t>(std::strlen(value)));
}

int UXmlAttribute::ConstructN(const char *qualifiedName, int32_t nameLength, const char *value,
                              int32_t valueLength)
{
    // The parameter hides the member of the same name, hence this->value. An empty value goes
    // through Construct(nullptr), as in an empty text node.
    int rc = valueLength > 0 ? this->value.ConstructN(value, valueLength) : this->value.Construct(nullptr);
    if (rc == 0)
        rc = AssignQualifiedName(prefix, name, qualifiedName, nameLength);
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UXmlAttribute::SetValue(const char *text)
{
    return value.Construct(text ? text : "") == 0 ? 0 : UPNP_E_GENERAL;
}

// ---------------------------------------------------------------- namespace map

UXmlNamespaceMap::~UXmlNamespaceMap()
{
    for (int i = pairs.GetSize() - 1; i >= 0; --i)
        delete static_cast<StringPair *>(pairs.GetAt(i));
    pairs.RemoveAll();
}

// Keeps one pair per prefix: declaring a prefix again changes the URI inside the existing pair.
// The default namespace is stored under the empty prefix, which null also stands for.
int UXmlNamespaceMap::SetNamespaceUri(const char *prefix, const char *uri)
{
    const char *p = prefix ? prefix : "";
    const char *u = uri ? uri : "";
    if (UString *existing = GetNamespaceUri(p)) {
        if (existing->Construct(u) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        return 0;
    }
    auto *pair = StringPair::New(p, u);
    // The list takes the pair only when Add succeeds. Until then the pair belongs to this method,
    // and deleting a null pair does nothing.
    if (!pair || pairs.Add(pair) != 0) {
        delete pair;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// The result points into the stored pair, so the map still owns it and a caller can change the URI
// in place, as SetNamespaceUri does. Null means the prefix is not declared here, while a declared
// empty URI gives a string of size 0.
UString *UXmlNamespaceMap::GetNamespaceUri(const char *prefix)
{
    const char *p = prefix ? prefix : "";
    for (int i = 0; i < pairs.GetSize(); ++i) {
        auto *pair = static_cast<StringPair *>(pairs.GetAt(i));
        if (EqualText(pair->first, p))
            return &pair->second;
    }
    return nullptr;
}

// ---------------------------------------------------------------- element

namespace
{
// Number of children from which AppendChild sets the growth step itself instead of leaving it to
// the array.
constexpr int32_t kLinearGrowthLimit = 8192;

// Elements that hold attributes or child elements mostly hold several; the
// array's own first step (one slot, then five) would cost them a second
// allocation and a copy each.
void ReserveFew(UPtrArray &array)
{
    // Sizing to four and then removing the four leaves an empty list with room in it. The capacity
    // test limits this to arrays that have no memory yet. If SetSize fails nothing is lost, since
    // the Add that follows reports its own failure.
    if (array.GetCapacity() == 0 && array.SetSize(4) == 0)
        array.RemoveAt(0, 4);
}
} // namespace

UXmlElementNode *UXmlElementNode::New(const char *qualifiedName)
{
    if (!qualifiedName)
        return nullptr;
    return NewN(qualifiedName, static_cast<int32_t>(std::strlen(qualifiedName)));
}

UXmlElementNode *UXmlElementNode::NewN(const char *qualifiedName, int32_t length)
{
    auto *e = new (std::nothrow) UXmlElementNode();
    if (!e)
        return nullptr;
    if (e->ConstructName(qualifiedName, length) != 0) {
        UPNP_LOG_DEBUG("failed to construct string");
        delete e;
        return nullptr;
    }
    return e;
}

UXmlElementNode *UXmlElementNode::NewNs(const char *prefix, const char *localName)
{
    if (!localName)
        return nullptr;
    auto *e = new (std::nothrow) UXmlElementNode();
    if (!e)
        return nullptr;
    const char *p = prefix ? prefix : "";
    if (AssignBytes(e->prefix, p, static_cast<int32_t>(std::strlen(p))) != 0 ||
        AssignBytes(e->localName, localName, static_cast<int32_t>(std::strlen(localName))) != 0) {
        UPNP_LOG_DEBUG("failed to construct string");
        delete e;
        return nullptr;
    }
    return e;
}

int UXmlElementNode::ConstructName(const char *qualifiedName, int32_t length)
{
    return AssignQualifiedName(prefix, localName, qualifiedName, length);
}

// Deleting a child deletes its whole subtree by recursion; for parsed trees kMaxDepth bounds how
// deep that goes. The parent and namespaceScope pointers are borrowed from the tree above and are
// not deleted.
UXmlElementNode::~UXmlElementNode()
{
    for (int i = children.GetSize() - 1; i >= 0; --i)
        delete static_cast<UXmlNode *>(children.GetAt(i));
    children.RemoveAll();
    for (int i = attributes.GetSize() - 1; i >= 0; --i)
        delete static_cast<UXmlAttribute *>(attributes.GetAt(i));
    attributes.RemoveAll();
    delete namespaceMap;
}

// Finds the nearest ancestor with a namespace map: the parent if it has one, else whatever the
// parent itself remembers. With a map on a only, in a > b > c, b gets a from its parent, and c
// gets a through b's namespaceScope. The parent's own scope must therefore be right before its
// children are updated.
void UXmlElementNode::UpdateScope()
{
    UXmlElementNode *p = parent ? parent->ToElement() : nullptr;
    UXmlElementNode *scope = p ? (p->namespaceMap ? p : p->namespaceScope) : nullptr;
    // Descendants derive their scope from this element, so an unchanged scope here means theirs
    // need no update. This keeps appending to a settled tree from walking all of it.
    if (scope == namespaceScope)
        return;
    namespaceScope = scope;
    for (int i = 0; i < children.GetSize(); ++i) {
        if (UXmlElementNode *child = static_cast<UXmlNode *>(children.GetAt(i))->ToElement())
            child->UpdateScope();
    }
}

void UXmlElementNode::SetParent(UXmlNode *node)
{
    parent = node;
    UpdateScope();
}

// The element owns the node only when this returns 0. After a failure the caller still has to
// delete it, as AppendTextN and OnStartElement do.
int UXmlElementNode::AppendChild(UXmlNode *node)
{
    if (!node)
        return UPNP_E_GENERAL;
    // The array's own growth stops at 1024 slots a step, which makes a list
    // of many thousand children (a large DIDL-Lite page) copy itself over
    // and over; past that point it grows by half its size instead.
    int32_t size = children.GetSize();
    // Applies only when the array is full: with 8192 of 8192 slots used, the growth step passed is
    // 4096. A first child that is a text node gets no reserve, so an element holding one text does
    // not take four slots.
    if (size >= kLinearGrowthLimit && size == children.GetCapacity())
        children.SetSize(size, size / 2);
    else if (size == 0 && node->ToElement())
        ReserveFew(children);
    if (children.Add(node) != 0)
        return UPNP_E_GENERAL;
    // Set after the Add, so a node that could not be added keeps its old parent. It also refreshes
    // the namespace scope of the node and, if that changed, of the subtree it brings along.
    node->SetParent(this);
    return 0;
}

int UXmlElementNode::AppendText(const char *text)
{
    if (!text)
        return UPNP_E_GENERAL;
    return AppendTextN(text, static_cast<int32_t>(std::strlen(text)));
}

// Each call makes a node of its own; text is not joined to a text node before it. Parsed text
// arrives already joined, because the processor gathers a run before handing it over.
int UXmlElementNode::AppendTextN(const char *bytes, int32_t length)
{
    UXmlTextNode *node = UXmlTextNode::NewN(bytes, length);
    if (!node)
        return UPNP_E_GENERAL;
    if (AppendChild(node) != 0) {
        delete node;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UXmlElementNode::AddAttribute(const char *qualifiedName, const char *value)
{
    if (!qualifiedName || !value)
        return UPNP_E_GENERAL;
    return AddAttributeN(qualifiedName, static_cast<int32_t>(std::strlen(qualifiedName)), value,
                         static_cast<int32_t>(std::strlen(value)));
}

int UXmlElementNode::AddAttributeN(const char *qualifiedName, int32_t nameLength, const char *value,
                                   int32_t valueLength)
{
    auto *a = new (std::nothrow) UXmlAttribute();
    if (!a)
        return UPNP_E_GENERAL;
    // Done before the Add so that the first attribute already finds the four slots.
    ReserveFew(attributes);
    if (a->ConstructN(qualifiedName, nameLength, value, valueLength) != 0 || attributes.Add(a) != 0) {
        delete a;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Replaces the value of the attribute with the same prefix and local name, or appends a new one.
// Prefixes are compared as text, not by the URI they stand for. AddAttributeN, by contrast,
// appends without looking for an equal name.
int UXmlElementNode::SetAttributeNs(const char *prefix, const char *localName, const char *value)
{
    if (!localName || !value)
        return UPNP_E_GENERAL;
    const char *p = prefix ? prefix : "";
    for (int i = 0; i < attributes.GetSize(); ++i) {
        UXmlAttribute *a = GetAttributeAt(i);
        if (EqualText(a->GetPrefix(), p) && EqualText(a->GetName(), localName))
            return a->SetValue(value);
    }
    UXmlAttribute *a = UXmlAttribute::NewNs(p, localName, value);
    if (!a)
        return UPNP_E_GENERAL;
    if (attributes.Add(a) != 0) {
        delete a;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UXmlElementNode::SetAttribute(const char *localName, const char *value)
{
    return SetAttributeNs("", localName, value);
}

// Starts at this element and then jumps from one map holder to the next through namespaceScope,
// passing over ancestors without a map. The nearest declaration wins. If its URI is empty the
// search ends with null, so xmlns="" on an inner element hides a default namespace declared
// further out.
UString *UXmlElementNode::LookupNamespaceUri(const char *prefix) const
{
    const char *p = prefix ? prefix : "";
    for (const UXmlElementNode *e = this; e; e = e->namespaceScope) {
        if (e->namespaceMap) {
            if (UString *uri = e->namespaceMap->GetNamespaceUri(p))
                return uri->GetSize() > 0 ? uri : nullptr;
        }
    }
    return nullptr;
}

UString *UXmlElementNode::GetNamespaceUri() const
{
    return LookupNamespaceUri(TextOf(prefix));
}

int UXmlElementNode::SetNamespace(const char *prefix, const char *uri)
{
    if (!namespaceMap) {
        namespaceMap = new (std::nothrow) UXmlNamespaceMap();
        if (!namespaceMap)
            return UPNP_E_GENERAL;
        // A new map makes this element the nearest scope for its children, whose remembered scope
        // still points past it. Without the update their look-ups would skip this element. Later
        // prefixes go into the same map, so this is needed only once. During parsing the
        // declarations come before the children and the loop finds none.
        for (int i = 0; i < children.GetSize(); ++i) {
            if (UXmlElementNode *child = GetChildAt(i)->ToElement())
                child->UpdateScope();
        }
    }
    return namespaceMap->SetNamespaceUri(prefix, uri);
}

UXmlElementNode *UXmlElementNode::FindChild(const char *localName, const char *ns, int index) const
{
    if (!localName)
        return nullptr;
    // "*" sets any and skips the namespace look-up altogether. Other non-empty text sets byUri and
    // is compared with the child's URI. Null or empty text sets neither, so a URI that is found is
    // not compared.
    bool any = ns && std::strcmp(ns, "*") == 0;
    bool byUri = ns && *ns && !any;
    int seen = 0;
    for (int i = 0; i < children.GetSize(); ++i) {
        UXmlElementNode *e = GetChildAt(i)->ToElement();
        if (!e || !EqualText(e->localName, localName))
            continue;
        if (!any) {
            UString *uri = e->GetNamespaceUri();
            if (!uri)
                return e;
            if (byUri && !EqualText(*uri, ns))
                continue;
        }
        // The index is zero-based and counts only the children that get this far: with index 1 the
        // first of them raises seen to 1 and the second is returned.
        if (seen++ == index)
            return e;
    }
    return nullptr;
}

// Null or empty ns finds only an attribute without a prefix, and "*" takes the first with that
// local name. With a URI only prefixed attributes are considered, because in XML a default
// namespace does not apply to attributes. The result points into the attribute, which keeps
// ownership.
UString *UXmlElementNode::FindAttribute(const char *localName, const char *ns) const
{
    if (!localName)
        return nullptr;
    bool any = ns && std::strcmp(ns, "*") == 0;
    bool byUri = ns && *ns && !any;
    for (int i = 0; i < attributes.GetSize(); ++i) {
        UXmlAttribute *a = GetAttributeAt(i);
        if (!EqualText(a->GetName(), localName))
            continue;
        if (any)
            return &a->GetValue();
        bool prefixed = a->GetPrefix().GetSize() > 0;
        if (!byUri) {
            if (!prefixed)
                return &a->GetValue();
            continue;
        }
        if (!prefixed)
            continue;
        UString *uri = LookupNamespaceUri(TextOf(a->GetPrefix()));
        if (uri && EqualText(*uri, ns))
            return &a->GetValue();
    }
    return nullptr;
}

// The index counts all children, not just texts: in <a><b/>x</a> the text is at 1, and index 0
// gives null because an element stands there.
UString *UXmlElementNode::GetTextAt(int index) const
{
    UXmlNode *node = GetChildAt(index);
    UXmlTextNode *text = node ? node->ToText() : nullptr;
    return text ? &text->GetText() : nullptr;
}

// ---------------------------------------------------------------- processor

UXmlProcessor::UXmlProcessor(UXmlParser *handler, const char *base) : handler(handler), base(base)
{
    // The spans start out empty at the document's beginning, so the checks for adjoining bytes
    // have a valid pointer to compare from the first byte on.
    nameSpan.Reset(base);
    valueSpan.span.Reset(base);
    pendingText.span.Reset(base);
    entitySpan.Reset(base);
}

UXmlProcessor::~UXmlProcessor() = default;

int UXmlProcessor::Error()
{
    UPNP_LOG_DEBUG("general error");
    return UPNP_E_XML_MALFORMED;
}

void UXmlProcessor::RestartPiece(Piece &piece, const char *at)
{
    piece.span.Reset(at);
    piece.spill.clear();
    piece.spilled = false;
}

// Moves the span's bytes to the end of the collected text. The length goes to 0 so that a second
// call cannot add them twice. The flag is set even for an empty span, because a reference may come
// first and put its character straight into spill.
int UXmlProcessor::SpillPiece(Piece &piece)
{
    if (piece.span.length > 0)
        piece.spill.append(piece.span.start, static_cast<size_t>(piece.span.length));
    piece.spilled = true;
    piece.span.length = 0;
    return 0;
}

// Adds count document bytes starting at `at`. While the piece is one
// contiguous run of the document it stays a span; once something has been
// cut out of it (a comment, a reference, CDATA markers) it is collected.
int UXmlProcessor::ExtendPiece(Piece &piece, const char *at, int32_t count)
{
    // In "a<!--x-->b" the text has a at offset 0 and b at 9. They do not adjoin, so a is spilled
    // and the span starts again at b; PieceBytes later joins them to "ab". An empty span just
    // moves, leaving text already collected in place.
    if (piece.span.length == 0) {
        piece.span.start = at;
    } else if (piece.span.start + piece.span.length != at) {
        SpillPiece(piece);
        piece.span.start = at;
    }
    piece.span.length += count;
    return 0;
}

// Once anything was spilled, the last open span has to be added before spill is complete. The
// pointer handed out holds only until the piece is next extended or restarted.
void UXmlProcessor::PieceBytes(Piece &piece, const char **bytes, int32_t *length)
{
    if (piece.spilled) {
        SpillPiece(piece);
        *bytes = piece.spill.data();
        *length = static_cast<int32_t>(piece.spill.size());
    } else {
        *bytes = piece.span.start;
        *length = piece.span.length;
    }
}

// Runs at each start and end tag, so text broken up by comments, CDATA sections or references
// still reaches the handler as one run. Empty runs are not reported.
int UXmlProcessor::FlushPendingText()
{
    const char *bytes;
    int32_t length;
    PieceBytes(pendingText, &bytes, &length);
    int rc = 0;
    if (length > 0)
        rc = handler->OnCharacterData(bytes, length);
    // Must come after the callback, since restarting clears the buffer that bytes may point into.
    // The next text can begin right after the current byte.
    RestartPiece(pendingText, base + index + 1);
    return rc;
}

// Appends the text a reference stands for; name is the part between '&' and ';'. The five
// predefined names are tried first, then numeric forms: "#65" and "#x41" both append "A". Only a
// lower-case x selects hexadecimal, while the digits may be in either case.
int UXmlProcessor::ResolveEntity(const char *name, int32_t length, std::string &out)
{
    static const struct {
        const char *name;
        char ch;
    } predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &p : predefined) {
        if (static_cast<size_t>(length) == std::strlen(p.name) &&
            std::memcmp(name, p.name, static_cast<size_t>(length)) == 0) {
            out.push_back(p.ch);
            return 0;
        }
    }
    if (length > 0 && name[0] == '#') {
        uint32_t value = 0;
        int32_t i = 1;
        uint32_t radix = 10;
        if (length > 1 && name[1] == 'x') {
            radix = 16;
            i = 2;
        }
        // Stays set once a digit would push the value past 0x10FFFF, which is 1114111. For
        // "#1114111" the last step has value 111411 and digit 1, and 1114110 / 10 is 111411, so it
        // fits. With a last digit of 2 the quotient is 111410 and the flag is set. The remaining
        // digits are still checked for validity.
        bool tooLarge = false;
        for (; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (radix == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (radix == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return UPNP_E_XML_MALFORMED;
            // Saturate instead of wrapping: a long run of digits must not
            // come back around to a small, valid code point.
            if (value > (0x10FFFFu - digit) / radix)
                tooLarge = true;
            else
                value = value * radix + digit;
        }
        // A value of 0 or beyond the limit adds no character, and parsing goes on.
        if (!tooLarge && value > 0 && value <= 0x10FFFF)
            AppendUtf8(out, value);
        return 0;
    }
    out.append(name, static_cast<size_t>(length));
    return 0;
}

// Feeds a piece of the document through the state machine. The bytes must be the ones at base +
// index, because spans are built from base and index and not from this pointer. State and open
// spans last between calls, so a tag may be split over two pieces. A zero byte ends the input
// without an error and index stays on it, so later pieces stop there too.
int UXmlProcessor::ProcessBuffer(const char *bytes, int64_t count)
{
    int64_t limit = handler->GetMaxDocumentSize();
    for (int64_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return 0;
        if (index >= limit) {
            UPNP_LOG_ERROR("document exceeds its size limit");
            return UPNP_E_XML_MALFORMED;
        }
        // Fast paths for the long runs: character data, attribute values and
        // names. Each takes exactly the bytes the per-byte handler would take
        // one at a time in the same state, and stops where that handler would
        // do anything else; the size limit still holds.
        int64_t end = count - i > limit - index ? i + (limit - index) : count;
        int64_t j = i;
        if (state == 7) {
            while (j < end && bytes[j] != '<' && bytes[j] != '&' && bytes[j] != 0)
                ++j;
            if (j > i)
                ExtendPiece(pendingText, base + index, static_cast<int32_t>(j - i));
        } else if (state == 4) {
            // While a value is read, subState holds which quote opened it: 5 for a double quote, 4
            // for a single one.
            const char quote = subState == 5 ? '"' : '\'';
            while (j < end && bytes[j] != quote && IsXmlValueChar(static_cast<unsigned char>(bytes[j])))
                ++j;
            if (j > i)
                ExtendPiece(valueSpan, base + index, static_cast<int32_t>(j - i));
        } else if (state == 1 && nameSpan.start + nameSpan.length == base + index) {
            // Runs only while the name adjoins the current byte. After "name " it no longer does,
            // and the byte goes to the per-byte handler, which refuses a second word.
            while (j < end && IsXmlNameChar(static_cast<unsigned char>(bytes[j])))
                ++j;
            nameSpan.length += static_cast<int32_t>(j - i);
        }
        // From i = 5 to j = 9 four bytes were taken: index rises by 4 and i becomes 8, so that the
        // loop's ++i lands on 9, the byte that stopped the run.
        if (j > i) {
            index += j - i;
            i = j - 1;
            continue;
        }
        int rc = ProcessingOneChar(c);
        if (rc != 0) {
            UPNP_LOG_ERROR("faile ProcessingOneChar");
            return rc;
        }
        // Moved on only after the handler has run, which needs index to be the position of the
        // byte it is given.
        ++index;
    }
    return 0;
}

int UXmlProcessor::MoveTo(int nextState, int nextSubState)
{
    state = nextState;
    subState = nextSubState;
    return 0;
}

// Ends the open element (the name is null for "/>") and goes on with its
// parent's character data.
int UXmlProcessor::EndElement(const char *qualifiedName, int32_t length)
{
    // The text belongs to the element being closed, so it has to be delivered before OnEndElement
    // moves current to the parent.
    int rc = FlushPendingText();
    if (rc != 0)
        return rc;
    if ((rc = handler->OnEndElement(qualifiedName, length)) != 0) {
        UPNP_LOG_DEBUG("OnEndElement");
        return rc;
    }
    return MoveTo(7, 0);
}

// Takes one byte: state says which construct is being read and subState what surrounds it. For <a
// b="c"/> '<' leads to 5 and 'a' to 1/1. The blank reports the start tag and gives 0/3, 'b' 1/3,
// '=' 3/3 and the quote 4/5. The closing quote reports the attribute and returns to 0/3, '/' leads
// to 6, and '>' ends the element in 7/0. A non-zero result stops the parse.
int UXmlProcessor::ProcessingOneChar(unsigned char c)
{
    const char *at = base + index;
    int rc;
    switch (state) {
    case 0: // ProcessingWhiteSpace
        if (IsXmlWhiteSpace(c))
            return 0;
        // What may follow the blanks depends on subState: 0 is outside any tag and wants '<', 2
        // follows an end tag's name and wants '>', and 3 is inside a start tag, between
        // attributes.
        switch (subState) {
        case 0:
            if (c != '<')
                return Error();
            state = 5;
            return 0;
        case 2:
            return c == '>' ? EndElement(nameSpan.start, nameSpan.length) : Error();
        case 3:
            if (c == '/')
                return MoveTo(6, 0);
            if (c == '>') {
                RestartPiece(pendingText, at + 1);
                return MoveTo(7, 0);
            }
            if (IsXmlNameChar(c)) {
                nameSpan.start = at;
                nameSpan.length = 1;
                return MoveTo(1, 3);
            }
            return Error();
        default:
            return Error();
        }
    case 1: // ProcessingName
        if (IsXmlNameChar(c)) {
            // An attribute name may be followed by blanks before '=', but
            // a second word after them is not part of the name.
            if (nameSpan.start + nameSpan.length != at)
                return Error();
            ++nameSpan.length;
            return 0;
        }
        // The subState tells whose name this is: 1 a start tag's, 2 an end tag's, 3 an
        // attribute's.
        switch (subState) {
        case 1:
            if (c == '>' || c == '/' || IsXmlWhiteSpace(c)) {
                // The gathered text precedes this tag and belongs to the enclosing element, so it
                // goes out before OnStartElement makes the new element current.
                if ((rc = FlushPendingText()) != 0) {
                    UPNP_LOG_DEBUG("FlushPendingText");
                    return rc;
                }
                if ((rc = handler->OnStartElement(nameSpan.start, nameSpan.length)) != 0) {
                    UPNP_LOG_DEBUG("OnStartElement");
                    return rc;
                }
                nameSpan.Reset(at + 1);
                if (c == '>')
                    return MoveTo(7, 0);
                return c == '/' ? MoveTo(6, 1) : MoveTo(0, 3);
            }
            return Error();
        case 2:
            if (c == '>')
                return EndElement(nameSpan.start, nameSpan.length);
            if (IsXmlWhiteSpace(c))
                return MoveTo(0, 2);
            return Error();
        case 3:
            if (c == '=') {
                RestartPiece(valueSpan, at + 1);
                return MoveTo(3, 3);
            }
            if (IsXmlWhiteSpace(c))
                return 0;
            return Error();
        default:
            return Error();
        }
    case 2: // ProcessingNameSpecial: the bytes after "<!"
        if (IsXmlNameChar(c) || c == '[') {
            if (nameSpan.length == 0)
                nameSpan.start = at;
            ++nameSpan.length;
            // Tested as soon as the second byte arrives, because a comment's content can follow
            // "<!--" directly, with no blank to end the name. The same holds for "[CDATA[" at its
            // seventh byte, which is why '[' is accepted here as well.
            if (nameSpan.length == 2 && std::memcmp(nameSpan.start, "--", 2) == 0)
                return MoveTo(11, 0);
            if (nameSpan.length == 7 && std::memcmp(nameSpan.start, "[CDATA[", 7) == 0)
                return MoveTo(17, 0);
            return 0;
        }
        if (IsXmlWhiteSpace(c)) {
            // Only a doctype can hold a bracketed part with '>' inside it and so gets its own
            // states. Other declarations are skipped up to the next '>'.
            bool doctype = nameSpan.length == 7 && std::memcmp(nameSpan.start, "DOCTYPE", 7) == 0;
            return MoveTo(doctype ? 14 : 20, 0);
        }
        return Error();
    case 3: // ProcessingValueStart
        if (IsXmlWhiteSpace(c))
            return 0;
        if (c == '"' || c == '\'') {
            RestartPiece(valueSpan, at + 1);
            // Remembering the opening quote lets the other kind stand inside the value, as in
            // "it's".
            return MoveTo(4, c == '"' ? 5 : 4);
        }
        return Error();
    case 4: { // ProcessingValue
        char quote = subState == 5 ? '"' : '\'';
        if (c == static_cast<unsigned char>(quote)) {
            const char *v;
            int32_t n;
            PieceBytes(valueSpan, &v, &n);
            // Only the space character is trimmed, at both ends: "  a b " becomes "a b", while
            // tabs and line breaks stay. References are already resolved here, so a space written
            // as one is trimmed too.
            while (n > 0 && *v == ' ') {
                ++v;
                --n;
            }
            while (n > 0 && v[n - 1] == ' ')
                --n;
            if ((rc = handler->OnElementAttribute(nameSpan.start, nameSpan.length, v, n)) != 0) {
                UPNP_LOG_DEBUG("OnElementAttribute");
                return rc;
            }
            RestartPiece(valueSpan, at + 1);
            return MoveTo(0, 3);
        }
        if (c == '&') {
            entitySpan.Reset(at + 1);
            // Set directly instead of through MoveTo, so that subState keeps the kind of quote for
            // the return to state 4.
            state = 21;
            return 0;
        }
        if (IsXmlWhiteSpace(c) || IsXmlValueChar(c))
            return ExtendPiece(valueSpan, at, 1);
        return Error();
    }
    case 5: // ProcessingTagStart
        if (c == '!') {
            nameSpan.Reset(at + 1);
            return MoveTo(2, 0);
        }
        if (c == '?')
            return MoveTo(9, 0);
        if (c == '/') {
            nameSpan.Reset(at + 1);
            return MoveTo(1, 2);
        }
        if (IsXmlNameChar(c)) {
            nameSpan.start = at;
            nameSpan.length = 1;
            return MoveTo(1, 1);
        }
        return Error();
    case 6: // ProcessingTagEnd
        // A "/>" carries no name, so null is passed and the handler closes the open element
        // without comparing names.
        return c == '>' ? EndElement(nullptr, 0) : Error();
    case 7: // ProcessingCharData
        if (c == '<')
            return MoveTo(5, 0);
        if (c == '&') {
            entitySpan.Reset(at + 1);
            return MoveTo(21, 0);
        }
        return ExtendPiece(pendingText, at, 1);
    case 9: // ProcessingInstruction
        if (c == '?')
            state = 10;
        return 0;
    case 10: // ProcessingInstructionEnd
        return c == '>' ? MoveTo(0, 0) : Error();
    // States 11 to 13 look for "-->". A single '-' followed by another character goes back to 11,
    // while "--" has to be followed by '>'. The pending text is left alone, so text before and
    // after the comment forms one run.
    case 11: // ProcessingComment
        if (c == '-') {
            state = 12;
            return 0;
        }
        return IsXmlChar(c) ? 0 : Error();
    case 12: // ProcessingCommentEnd1
        if (c == '-') {
            state = 13;
            return 0;
        }
        if (IsXmlChar(c)) {
            state = 11;
            return 0;
        }
        return Error();
    case 13: // ProcessingCommentEnd2
        // Goes back to character data even for a comment outside the root element. Blanks found
        // there are dropped later by OnCharacterData, and other text is refused once it is
        // flushed.
        return c == '>' ? MoveTo(7, 0) : Error();
    // The doctype is skipped and not interpreted: nothing declared in it reaches the handler or
    // ResolveEntity.
    case 14: // ProcessingDoctype
        if (c == '[')
            state = 15;
        else if (c == '>')
            return MoveTo(0, 0);
        return 0;
    case 15: // ProcessingDtdInternal
        if (c == ']')
            state = 16;
        return 0;
    case 16: // ProcessingDtdMarkupDeclEnd
        if (c == '>')
            return MoveTo(0, 0);
        return IsXmlWhiteSpace(c) ? 0 : Error();
    case 17: // ProcessingCData
        if (c == ']') {
            state = 18;
            return 0;
        }
        return ExtendPiece(pendingText, at, 1);
    case 18: // ProcessingCDataEnd1
        if (c == ']') {
            state = 19;
            return 0;
        }
        state = 17;
        // The ']' held back in state 17 turned out to be text, so it is added together with the
        // current byte.
        return ExtendPiece(pendingText, at - 1, 2);
    case 19: // ProcessingCDataEnd2
        if (c == '>')
            return MoveTo(7, 0);
        if (c == ']') {
            // "]]]>" ends the section after one literal ']'.
            return ExtendPiece(pendingText, at - 2, 1);
        }
        state = 17;
        // Two brackets were held back: for "]]x" all three bytes, from at - 2 on, are text after
        // all.
        return ExtendPiece(pendingText, at - 2, 3);
    case 20: // ProcessingMarkupDecl
        return c == '>' ? MoveTo(0, 0) : 0;
    case 21: // ProcessingEntityRef
        if (subState != 0 && subState != 4 && subState != 5)
            return Error();
        if (c == ';') {
            Piece &piece = subState == 0 ? pendingText : valueSpan;
            // Text before the reference must reach spill before the resolved character does. For
            // "a&lt;b" spill gets "a", then "<", and the span starts again at b, giving "a<b".
            SpillPiece(piece);
            if ((rc = ResolveEntity(entitySpan.start, entitySpan.length, piece.spill)) != 0) {
                UPNP_LOG_DEBUG("ResolveEntity");
                return rc;
            }
            piece.span.Reset(at + 1);
            state = subState == 0 ? 7 : 4;
            return 0;
        }
        if (IsXmlEntityNameChar(c)) {
            ++entitySpan.length;
            return 0;
        }
        return Error();
    default:
        return Error();
    }
}

// ---------------------------------------------------------------- parser

// Spans of the document are 32-bit, so no limit may let a document pass
// what they can address.
UXmlParser::UXmlParser(int keepWhitespace, int64_t maxDocumentSize)
    : keepWhitespace(keepWhitespace), maxDocumentSize(maxDocumentSize < 0           ? 0
                                                      : maxDocumentSize > INT32_MAX ? INT32_MAX
                                                                                    : maxDocumentSize)
{
}

UXmlParser::~UXmlParser()
{
    DiscardTree();
}

// Frees everything the parser still owns and makes it ready for another document. Elements not yet
// closed hang together below one top element that is not root, so it is reached by climbing from
// current. A finished root may exist beside it, and the comparison avoids deleting the same
// element twice.
void UXmlParser::DiscardTree()
{
    UXmlElementNode *top = current;
    while (top && top->GetParent())
        top = top->GetParent()->ToElement();
    if (top && top != root)
        delete top;
    delete root;
    root = nullptr;
    current = nullptr;
    depth = 0;
}

// A name that has a colon needs text on both sides of the first one. Names
// like ":", "p:" or ":a" would be split into an empty prefix or an empty
// local name, and the writer could not give them back as text that reads
// the same again (":a" comes back as "a", ":r:" as "r:", which then fails).
namespace
{
bool IsSplittableName(const char *qualifiedName, int32_t length)
{
    if (length <= 0)
        return false;
    const void *colon = std::memchr(qualifiedName, ':', static_cast<size_t>(length));
    if (!colon)
        return true;
    const char *at = static_cast<const char *>(colon);
    return at > qualifiedName && at + 1 < qualifiedName + length;
}
} // namespace

// The depth counts open elements; its limit also bounds the recursion in ~UXmlElementNode and
// UpdateScope. An element opened without a current one is held by current alone until its end tag
// arrives.
int UXmlParser::OnStartElement(const char *qualifiedName, int32_t length)
{
    if (depth >= kMaxDepth || !IsSplittableName(qualifiedName, length)) {
        UPNP_LOG_DEBUG("OnStartElement error");
        return UPNP_E_GENERAL;
    }
    UXmlElementNode *e = UXmlElementNode::NewN(qualifiedName, length);
    if (!e) {
        UPNP_LOG_DEBUG("OnStartElement error");
        return UPNP_E_GENERAL;
    }
    if (current && current->AppendChild(e) != 0) {
        delete e;
        UPNP_LOG_DEBUG("OnStartElement error");
        return UPNP_E_GENERAL;
    }
    current = e;
    ++depth;
    return 0;
}

int UXmlParser::OnElementAttribute(const char *qualifiedName, int32_t nameLength, const char *value,
                                   int32_t valueLength)
{
    if (!current) {
        UPNP_LOG_DEBUG("OnElementAttribute error");
        return UPNP_E_GENERAL;
    }
    // Namespace declarations go into the element's map and are not kept as attributes. "xmlns"
    // alone declares the empty prefix, and for "xmlns:p" the prefix is the 7 - 6 = 1 byte from
    // offset 6. A name such as "xmlnsx" fails the colon test and is an ordinary attribute.
    if (nameLength >= 5 && std::memcmp(qualifiedName, "xmlns", 5) == 0 &&
        (nameLength == 5 || qualifiedName[5] == ':')) {
        // The spans have no terminating zero and SetNamespace takes C strings, hence the copies.
        std::string prefix = nameLength == 5 ? std::string() : std::string(qualifiedName + 6, nameLength - 6);
        std::string uri(value, static_cast<size_t>(valueLength));
        current->SetNamespace(prefix.c_str(), uri.c_str());
        return 0;
    }
    if (!IsSplittableName(qualifiedName, nameLength)) {
        UPNP_LOG_DEBUG("OnElementAttribute error");
        return UPNP_E_GENERAL;
    }
    current->AddAttributeN(qualifiedName, nameLength, value, valueLength);
    return 0;
}

int UXmlParser::OnEndElement(const char *qualifiedName, int32_t length)
{
    if (!current) {
        UPNP_LOG_DEBUG("OnEndElement error");
        return UPNP_E_GENERAL;
    }
    if (qualifiedName) {
        // Splits the end tag's name at its first colon, as AssignQualifiedName did for the start
        // tag. Both parts must match as text, so another prefix for the same URI does not close
        // the element.
        const void *colon = std::memchr(qualifiedName, ':', static_cast<size_t>(length));
        int32_t p = colon ? static_cast<int32_t>(static_cast<const char *>(colon) - qualifiedName) : 0;
        const char *local = colon ? qualifiedName + p + 1 : qualifiedName;
        int32_t localLength = colon ? length - p - 1 : length;
        if (!EqualBytes(current->GetLocalName(), local, localLength) ||
            !EqualBytes(current->GetPrefix(), qualifiedName, p)) {
            UPNP_LOG_DEBUG("OnEndElement error");
            return UPNP_E_GENERAL;
        }
    }
    UXmlNode *up = current->GetParent();
    // A top-level element becomes root only when it is closed, so Finish cannot hand out an open
    // one. A top-level element finished earlier is deleted, because the parser owns one root at a
    // time.
    if (!up) {
        if (root && root != current)
            delete root;
        root = current;
    }
    current = up ? up->ToElement() : nullptr;
    --depth;
    return 0;
}

// A run made only of white space is dropped outside any element, and inside one unless
// keepWhitespace is set. Other text outside an element is an error.
int UXmlParser::OnCharacterData(const char *bytes, int32_t length)
{
    int32_t i = 0;
    while (i < length && IsXmlWhiteSpace(static_cast<unsigned char>(bytes[i])))
        ++i;
    bool blank = i == length;
    if (blank && (!current || !keepWhitespace))
        return 0;
    if (!current)
        return UPNP_E_GENERAL;
    int32_t from = 0;
    int32_t to = length;
    // Trims spaces only, so a line break at the edge stops the trimming: "\n  hi  " becomes "\n
    // hi".
    while (from < to && bytes[from] == ' ')
        ++from;
    while (to > from && bytes[to - 1] == ' ')
        --to;
    current->AppendTextN(bytes + from, to - from);
    return 0;
}

int UXmlParser::Finish(int processed, UXmlElementNode **out)
{
    if (processed == 0 && root) {
        *out = root;
        // Must precede DiscardTree, which would otherwise delete the tree just given to the
        // caller, who owns it from here on. The discard then frees any element still open.
        root = nullptr;
        DiscardTree();
        return 0;
    }
    DiscardTree();
    return UPNP_E_GENERAL;
}

int UXmlParser::Parse(const char *text, UXmlElementNode **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    DiscardTree();
    if (!text)
        return UPNP_E_GENERAL;
    // Looks at no more than one byte beyond the limit, enough to tell the cases apart: with a
    // limit of 100, a result of 101 is refused and 100 is accepted.
    size_t length = strnlen(text, static_cast<size_t>(maxDocumentSize) + 1);
    if (static_cast<int64_t>(length) > maxDocumentSize) {
        UPNP_LOG_ERROR("document exceeds its size limit");
        return UPNP_E_GENERAL;
    }
    UXmlProcessor processor(this, text);
    int rc = processor.ProcessBuffer(text, static_cast<int64_t>(length));
    return Finish(rc, out);
}

int UXmlParser::ParseStream(UMemoryStream *stream, UXmlElementNode **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    DiscardTree();
    if (!stream)
        return UPNP_E_GENERAL;
    uint64_t remaining = 0;
    uint64_t position = 0;
    if (stream->GetRemaining(&remaining) != 0 || stream->GetReadPosition(&position) != 0)
        return UPNP_E_GENERAL;
    if (remaining > static_cast<uint64_t>(maxDocumentSize)) {
        UPNP_LOG_ERROR("document exceeds its size limit");
        return UPNP_E_GENERAL;
    }
    // The processor addresses the stream's own buffer, so the spans it
    // keeps stay valid while the stream is read in small pieces.
    const char *base = reinterpret_cast<const char *>(stream->GetBuffer().GetData()) + position;
    UXmlProcessor processor(this, base);
    char chunk[256];
    int rc = 0;
    for (;;) {
        int32_t got = 0;
        if (stream->Read(chunk, sizeof chunk, &got) != 0 || got <= 0)
            break;
        // Parses the stream's own buffer, not the copy in chunk; Read serves to count the bytes
        // and move the read position. After a first piece of 256 bytes without a zero, GetIndex is
        // 256 and the next piece starts at base + 256.
        rc = processor.ProcessBuffer(base + processor.GetIndex(), got);
        if (rc != 0)
            break;
    }
    // Reaching the end leaves rc at 0, but Finish also needs a root, so a document cut off inside
    // its only top-level element still fails.
    return Finish(rc, out);
}

// Hands its arguments to Construct as they are; SetNamespaceUri has already replaced null with
// empty text.
StringPair *StringPair::New(const char *first, const char *second)
{
    auto *pair = new (std::nothrow) StringPair();
    if (pair && (pair->first.Construct(first) != 0 || pair->second.Construct(second) != 0)) {
        delete pair;
        return nullptr;
    }
    return pair;
}

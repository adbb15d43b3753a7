// Text layers: the type-tool block of a layer ("TySh") holds a transform, a
// descriptor with the text and, inside it, the engine data with the style,
// paragraph and font. The block is read whole and parsed from memory, so no
// length inside it can lead a read past the block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "psdcodec.h"

namespace
{

// Reports the text of the current layer and its main style to a callback as one TextLayerInfo.
// PsdEnumFrameProperties loads the block and walks it with a Cursor: transform, text descriptor,
// then warp descriptor. ParseDescriptor recurses through nested objects, keeps the text it finds
// and passes raw engine data to EngineParser; both write into the same TextStyle. A failed Cursor
// read is remembered, so a chain of reads can be checked once at its end with ok(). Reads follow
// the layout of the block, so a value that is not wanted must still be consumed.
constexpr uint32_t kMaxBlock = 16u << 20;
constexpr size_t kMaxTextChars = 2999;
constexpr size_t kMaxIdBytes = 299;
constexpr int kMaxDepth = 32;

// The text comes from the descriptor, the other fields from the engine data. A field whose key is
// missing keeps its default, such as size 0 or an empty face.
struct TextStyle {
    bool bold = false, italic = false, underline = false, strikeOut = false;
    double fontSize = 0;
    int32_t fillColour = 0;
    int32_t justification = 0;
    std::u16string face;
    std::u16string text;
};

class Cursor
{
public:
    Cursor(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool Take(size_t count, const uint8_t **out = nullptr)
    {
        // Comparing with what is left, instead of adding count to the position, cannot overflow,
        // and at_ never passes n_, so the subtraction cannot wrap. With 10 bytes and at_ at 8,
        // Take(4) compares 4 with 2 and fails. Moving to the end then makes later non-empty reads
        // fail as well.
        if (count > n_ - at_) {
            at_ = n_;
            ok_ = false;
            return false;
        }
        if (out)
            *out = p_ + at_;
        at_ += count;
        return true;
    }
    uint32_t U32()
    {
        const uint8_t *b;
        return Take(4, &b) ? (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3] : 0;
    }
    uint16_t U16()
    {
        const uint8_t *b;
        return Take(2, &b) ? static_cast<uint16_t>((b[0] << 8) | b[1]) : 0;
    }
    double F64()
    {
        const uint8_t *b;
        if (!Take(8, &b))
            return 0;
        // The bytes are gathered into an integer and its bits copied, which gives the right double
        // on hosts of either byte order.
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | b[i];
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    bool ok() const { return ok_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// An id: a 32-bit length and that many bytes, where 0 (or a length with its
// top byte set) means a four-character code.
std::string ReadId(Cursor &cur)
{
    uint32_t length = cur.U32();
    if (length == 0 || (length >> 24) >= 128)
        length = 4;
    const uint8_t *b = nullptr;
    if (!cur.Take(length, &b))
        return {};
    // Only the returned text is cut; the cursor has already passed the whole id, so the next field
    // is read from the right place.
    return std::string(reinterpret_cast<const char *>(b), std::min<size_t>(length, kMaxIdBytes));
}

// Consumes the stated number of UTF-16 units but stores only the first keep of them, so the cursor
// ends after the string whatever the limit. With keep 0 it is a plain skip.
std::u16string ReadUnicode(Cursor &cur, size_t keep)
{
    const uint32_t chars = cur.U32();
    std::u16string s;
    for (uint32_t i = 0; i < chars && cur.ok(); ++i) {
        const char16_t ch = static_cast<char16_t>(cur.U16());
        if (s.size() < keep)
            s.push_back(ch);
    }
    // Drops terminators stored with the string, and also the zero that a failed U16 leaves behind.
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// Engine data: a text of "<<", ">>" and "key value" lines, tokenised as the
// reader below does and walked by a small state machine.
class EngineParser
{
public:
    EngineParser(const uint8_t *p, size_t n, TextStyle &style) : p_(p), n_(n), style_(style) {}

    void Run()
    {
        std::string token;
        while (NextToken(token)) {
            if (token.empty())
                continue;
            if (!Step(token))
                break;
        }
    }

private:
    bool NextToken(std::string &token)
    {
        token.clear();
        if (at_ >= n_)
            return false;
        while (at_ < n_) {
            const char ch = static_cast<char>(p_[at_]);
            if (ch == '\t') {
                ++at_;
                continue;
            }
            if (ch == '\n') {
                ++at_;
                break;
            }
            // A token also ends before a "/" and where angle brackets begin or stop, without
            // consuming that character: "/FillColor <<" gives "/FillColor" and then "<<". These
            // breaks need a token that already holds something, so each call consumes at least one
            // byte and the loop in Run comes to an end.
            if (!token.empty()) {
                const char first = token[0];
                if (ch == '/')
                    break;
                if ((ch == '<' || ch == '>') && first != ch)
                    break;
                if ((first == '<' || first == '>') && ch != first)
                    break;
            }
            if (token.size() < 250)
                token.push_back(ch);
            ++at_;
        }
        while (!token.empty() && (token.back() == ' ' || token.back() == '\r'))
            token.pop_back();
        return true;
    }

    // Each dictionary level has its own count of nested "<<", so a parent's count survives a visit
    // to a child. State 211 gives index 21, the last of the 22 counters.
    int &Counter() { return counters_[std::min(state_ / 10, 21)]; }

    static bool Is(const std::string &token, const std::string &key, const char *want)
    {
        return token == want || key == want;
    }

    // Returns false when the parse ends.
    bool Step(const std::string &token)
    {
        const size_t blank = token.find(' ');
        const std::string key = token.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : token.substr(blank + 1);
        if (state_ % 10 == 0) {
            if (token == "<<") {
                ++state_;
                Counter() = 0;
            }
            return true;
        }
        // Leaf states: one dictionary of lines, no nesting counted.
        if (state_ == 61 || state_ == 71 || state_ == 111 || state_ == 211) {
            if (token == ">>") {
                state_ = state_ == 111 ? 101 : state_ == 211 ? 201 : 51;
            } else if (token != "<<") {
                // State 71 has no handler: the stroke colour is passed over and does not touch
                // fillColour.
                if (state_ == 61)
                    ColourLine(key, value);
                else if (state_ == 111)
                    ParagraphLine(key, value);
                else if (state_ == 211)
                    FontLine(key, value);
            }
            return true;
        }
        if (token == "<<") {
            ++Counter();
            return true;
        }
        if (token == ">>") {
            // A ">>" first closes nested dictionaries that were only counted; at a count of 0 it
            // closes the current one and returns to its parent.
            if (Counter() > 0) {
                --Counter();
                return true;
            }
            switch (state_) {
            case 1:
                state_ = 0;
                return false;
            case 11:
                state_ = 1;
                break;
            case 21:
                state_ = 11;
                break;
            // Closing an array element goes back to 21, not 30, so the "<<" of the next run is
            // merely counted there. The style reported is thus that of the first run in the array.
            // Paragraphs (91 to 81) and fonts (211 to 201) work the same way.
            case 31:
                state_ = 21;
                break;
            case 41:
                state_ = 31;
                break;
            case 51:
                state_ = 41;
                break;
            case 81:
                state_ = 11;
                break;
            case 91:
                state_ = 81;
                break;
            case 101:
                state_ = 91;
                break;
            case 201:
                state_ = 1;
                break;
            default:
                break;
            }
            return true;
        }
        const bool top = Counter() == 0;
        switch (state_) {
        case 1:
            if (top && Is(token, key, "/EngineDict"))
                state_ = 10;
            else if (Is(token, key, "/ResourceDict"))
                state_ = 200;
            break;
        case 11:
            if (top && Is(token, key, "/StyleRun"))
                state_ = 20;
            else if (Is(token, key, "/ParagraphRun"))
                state_ = 80;
            break;
        case 21:
            if (top && token == "/RunArray [")
                state_ = 30;
            break;
        case 31:
            if (top && Is(token, key, "/StyleSheet"))
                state_ = 40;
            break;
        case 41:
            if (top && Is(token, key, "/StyleSheetData"))
                state_ = 50;
            break;
        case 51:
            if (top && Is(token, key, "/FillColor"))
                state_ = 60;
            else if (Is(token, key, "/StrokeColor"))
                state_ = 70;
            else
                StyleLine(key, value);
            break;
        case 81:
            if (top && token == "/RunArray [")
                state_ = 90;
            break;
        case 91:
            if (top && Is(token, key, "/ParagraphSheet"))
                state_ = 100;
            break;
        case 101:
            if (top && Is(token, key, "/Properties"))
                state_ = 110;
            break;
        case 201:
            if (top && token == "/FontSet [")
                state_ = 210;
            break;
        default:
            break;
        }
        return true;
    }

    // Only a value that starts with a small f is false; a key without a value counts as true.
    static bool Truth(const std::string &value) { return value.empty() || value[0] != 'f'; }

    void StyleLine(const std::string &key, const std::string &value)
    {
        if (key == "/FontSize")
            style_.fontSize = std::strtod(value.c_str(), nullptr);
        else if (key == "/FauxBold")
            style_.bold = Truth(value);
        else if (key == "/FauxItalic")
            style_.italic = Truth(value);
        else if (key == "/Underline")
            style_.underline = Truth(value);
        else if (key == "/Strikethrough")
            style_.strikeOut = Truth(value);
    }

    // "/Type" has to come before "/Values", because colourType_ is applied at the moment the
    // values are read.
    void ColourLine(const std::string &key, const std::string &value)
    {
        if (key == "/Type") {
            colourType_ = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
            return;
        }
        if (key != "/Values")
            return;
        const char *p = std::strchr(value.c_str(), '[');
        if (!p)
            return;
        ++p;
        double v[4] = {};
        // All four numbers must parse, or the previous colour stays. The first is read but not
        // used.
        for (int i = 0; i < 4; ++i) {
            char *end = nullptr;
            v[i] = std::strtod(p, &end);
            if (end == p)
                return;
            p = end;
        }
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            // "[ 1 1 0.5 0 ]" gives 255, 127 and 0, as the fraction is cut, and packs to 0x007FFF
            // with the first part in the low byte. With colourType_ 2 the parts become 0, 128 and
            // 255, which pack to 0xFF8000.
            const double scaled = std::clamp(v[i + 1], 0.0, 1.0) * 255;
            rgb[i] = static_cast<int>(scaled);
            if (colourType_ == 2)
                rgb[i] = 255 - rgb[i];
        }
        style_.fillColour = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    }

    void ParagraphLine(const std::string &key, const std::string &value)
    {
        if (key == "/Justification")
            style_.justification = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    }

    void FontLine(const std::string &key, const std::string &value)
    {
        if (key != "/Name")
            return;
        const size_t open = value.find("(\xFE\xFF");
        if (open == std::string::npos)
            return;
        std::u16string face;
        // Starts past the parenthesis and the two byte-order-mark bytes FE FF and goes by
        // big-endian pairs: 00 41 gives "A". Only the first byte of a pair is tested for ")", so a
        // parenthesis within the name, 00 29, does not end it.
        for (size_t i = open + 3; i + 1 < value.size() && value[i] != ')'; i += 2) {
            if (face.size() < 31)
                face.push_back(static_cast<char16_t>((static_cast<uint8_t>(value[i]) << 8) |
                                                     static_cast<uint8_t>(value[i + 1])));
        }
        style_.face = face;
    }

    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
    TextStyle &style_;
    // A multiple of ten means that a key was seen and its "<<" is awaited; one more means that the
    // parser is inside that dictionary. Styles are reached through 1, 11, 21, 31, 41, 51 and 61,
    // paragraphs through 1, 11, 81, 91, 101 and 111, fonts through 1, 201 and 211.
    int state_ = 0;
    int colourType_ = 0;
    int counters_[22] = {};
};

// Returns false when the descriptor was abandoned.
bool ParseDescriptor(Cursor &cur, TextStyle &style, int depth)
{
    // Depths 0 to 32 are parsed; the limit keeps nested objects from driving the recursion on
    // without end.
    if (depth > kMaxDepth)
        return false;
    ReadUnicode(cur, 0); // the descriptor's name
    const std::string classId = ReadId(cur);
    const uint32_t count = cur.U32();
    if (count == 0 || (count >> 24) >= 128)
        return true;
    for (uint32_t i = 0; i < count && cur.ok(); ++i) {
        const std::string key = ReadId(cur);
        const uint8_t *type = nullptr;
        if (!cur.Take(4, &type))
            return false;
        const std::string t(reinterpret_cast<const char *>(type), 4);
        if (t == "obj ") {
            const uint32_t n = cur.U32();
            if (!cur.Take(4ull * n))
                return false;
        } else if (t == "UntF") {
            cur.Take(12);
        } else if (t == "TEXT") {
            std::u16string text = ReadUnicode(cur, kMaxTextChars);
            if (classId == "TxLr" && key == "Txt ")
                style.text = std::move(text);
        } else if (t == "tdta") {
            const uint32_t length = cur.U32();
            const uint8_t *data = nullptr;
            if (!cur.Take(length, &data))
                return false;
            EngineParser(data, length, style).Run();
        } else if (t == "doub") {
            cur.Take(8);
        } else if (t == "Objc") {
            if (!ParseDescriptor(cur, style, depth + 1))
                return false;
        } else if (t == "long") {
            cur.Take(4);
        } else if (t == "bool") {
            cur.Take(1);
        } else if (t == "enum") {
            ReadId(cur);
            ReadId(cur);
        } else if (t == "alis") {
            const uint32_t n = cur.U32();
            cur.Take(n);
        } else {
            // Nothing here tells how long an item of another type is, so it cannot be stepped over
            // and the rest is given up. What style has gathered so far stays.
            return false;
        }
    }
    return cur.ok();
}

} // namespace

// Returns 1 when there is nothing to report, which includes a block that cannot be read or parsed,
// 0 when memory runs out, and otherwise whatever the callback returned.
int32_t PsdEnumFrameProperties(PlugStruct *s, PlugPropertyCallback cb, void *user)
{
    PsdCodec *c = PsdSelf(s);
    if (!c->reading || !c->layers || c->layerIndex >= c->image.layerCount || !cb)
        return 1;
    const PsdLayerRecord &layer = c->layers[c->layerIndex];
    if (!layer.typeToolPosition)
        return 1;

    PlugStream *st = c->stream;
    uint8_t lengthBytes[4];
    if (st->seek(st, layer.typeToolPosition, 0) != layer.typeToolPosition ||
        st->read(st, lengthBytes, 4) != 4)
        return 1;
    const uint32_t length =
        (uint32_t(lengthBytes[0]) << 24) | (lengthBytes[1] << 16) | (lengthBytes[2] << 8) | lengthBytes[3];
    // Checked before the vector is sized, so a false length cannot ask for more than 16 MiB; the
    // limit also keeps the casts to int32_t below exact.
    if (length > kMaxBlock)
        return 1;
    std::vector<uint8_t> block(length);
    if (length && st->read(st, block.data(), static_cast<int32_t>(length)) != static_cast<int32_t>(length))
        return 1;

    Cursor cur(block.data(), block.size());
    TextLayerInfo info{};
    cur.U16(); // type-tool version
    for (double &m : info.textMatrix)
        m = cur.F64();
    // The tests run left to right and each consumes its field, so their order must stay that of
    // the block. The one ok() covers the transform as well.
    if (cur.U16() != 50 || cur.U32() != 16 || !cur.ok())
        return 1;
    TextStyle style;
    ParseDescriptor(cur, style, 0);
    cur.U16(); // warp version
    if (cur.U32() != 16 || !cur.ok())
        return 1;
    TextStyle warp; // its values are not reported
    // The result is not tested, so text already gathered is reported even when this descriptor is
    // abandoned.
    ParseDescriptor(cur, warp, 0);

    info.font.weight = style.bold ? 700 : 400;
    info.font.italic = style.italic;
    info.font.underline = style.underline;
    info.font.strikeOut = style.strikeOut;
    std::copy(style.face.begin(),
              style.face.begin() + static_cast<ptrdiff_t>(std::min<size_t>(style.face.size(), 31)),
              info.font.faceName);
    info.fillColour = style.fillColour;
    info.fontSize = style.fontSize;
    info.justification = style.justification;

    // One unit more for the terminator: a text of five units takes 12 bytes.
    const size_t bytes = (style.text.size() + 1) * sizeof(char16_t);
    KelHandle handle = kelHeapAlloc(0, bytes, 0);
    if (!handle) {
        c->error = PLUG_ERR_NOMEM;
        return 0;
    }
    auto *text = static_cast<char16_t *>(kelHeapLock(0, handle, 0));
    if (text) {
        std::copy(style.text.begin(), style.text.end(), text);
        text[style.text.size()] = 0;
        // Counts up to the first zero, so a text with a zero inside is reported shorter than it is
        // stored.
        info.textLength = static_cast<int32_t>(kelStrLen(text));
        kelHeapUnlock(0, handle, 1);
    }
    // The handle is freed as soon as the callback returns, so a callback that wants to keep the
    // text must copy it. If the lock failed, textLength is still 0.
    info.text = handle;
    const int32_t result = cb(PROP_TEXT_LAYER, static_cast<int32_t>(sizeof info), &info, user);
    kelHeapFree(nullptr, handle);
    return result;
}

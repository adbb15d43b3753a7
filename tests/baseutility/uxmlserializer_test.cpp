// The XML writer: layout, escaping, namespace declarations, and round trips
// of real documents through the reader and back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "baseutility/uxmlserializer.h"

namespace
{

// An unset UString can return a null c_str(), which std::string must not be built from, so it
// becomes an empty string. Otherwise the length comes from GetSize(), not from a search for the
// closing zero.
std::string Text(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), s.GetSize()) : std::string();
}

// Copies the stream's bytes by pointer and size, so the buffer needs no closing zero and the
// result outlives the stream.
std::string Written(UMemoryStream *stream)
{
    return std::string(reinterpret_cast<const char *>(stream->GetBuffer().GetData()),
                       static_cast<size_t>(stream->GetBuffer().GetSize()));
}

// A failed write is only recorded here; the caller still gets whatever text was written and goes
// on comparing it.
std::string Serialized(const UXmlElementNode *e)
{
    UString out;
    EXPECT_EQ(UXmlHelper::Serialize(e, out), 0);
    return Text(out);
}

// The caller owns the returned tree and deletes it. A parse error is only recorded, so callers
// check the root for null before using it. The message shows at most the first 200 characters of
// the input.
UXmlElementNode *Parsed(const std::string &text)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    EXPECT_EQ(parser.Parse(text.c_str(), &root), 0) << text.substr(0, 200);
    return root;
}

// Turns a tree into one line of text, so that two trees can be compared as strings. It calls
// itself for each child and keeps the order of attributes, declarations and children, so a change
// of order counts as a difference. For example, <a x="1">t</a> gives :a(@:x=1 "t" ), with nothing
// before the colons because there is no prefix.
std::string Dump(const UXmlNode *node)
{
    if (const UXmlTextNode *t = node->ToText())
        return "\"" + Text(t->GetText()) + "\"";
    const UXmlElementNode *e = node->ToElement();
    std::string out = Text(e->GetPrefix()) + ":" + Text(e->GetLocalName()) + "(";
    for (int i = 0; i < e->GetAttributes().GetSize(); ++i)
        out += "@" + Text(e->GetAttributeAt(i)->GetPrefix()) + ":" + Text(e->GetAttributeAt(i)->GetName()) +
               "=" + Text(e->GetAttributeAt(i)->GetValue()) + " ";
    // The map can be null, so it is tested before its entries are counted.
    if (const UXmlNamespaceMap *map = e->GetNamespaceMap())
        for (int i = 0; i < map->GetCount(); ++i)
            out += "ns:" + Text(map->GetAt(i)->first) + "=" + Text(map->GetAt(i)->second) + " ";
    for (int i = 0; i < e->GetChildren().GetSize(); ++i)
        out += Dump(e->GetChildAt(i)) + " ";
    return out + ")";
}

// A file that can't be opened gives an empty string, not an error, so the round-trip test checks
// for that before parsing. Binary mode keeps the line ends as they are on disk.
std::string ReadFixture(const std::string &name)
{
    std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/baseutility/data/xml/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// xmllint must accept what we write, with the declaration the stack's
// writers put in front.
bool AcceptedByXmllint(const std::string &body)
{
    // scripts/install-deps.sh installs it (libxml2-utils); without it the
    // check would pass unseen.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "xmllint is missing";
        return false;
    }
    // mkstemp replaces the six X characters in place, so this must be a writable array, and it
    // holds the real file name afterwards.
    char path[] = "/tmp/uxmlserializer_testXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    // The declaration has to be the very first bytes of the file; the serialized body has none of
    // its own.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
    // A short write or a result of -1 counts as a failure, and xmllint is then not run.
    bool ok = write(fd, doc.data(), doc.size()) == static_cast<ssize_t>(doc.size());
    close(fd);
    ok = ok && std::system(("xmllint --noout " + std::string(path)).c_str()) == 0;
    // Reached whether or not xmllint accepted the document, so no temporary file is left behind.
    unlink(path);
    return ok;
}

// Each child element starts a new line, indented by two spaces per level, while text follows
// directly on what came before it. The end tag gets a line of its own only after a child element:
// after <c/> it moves down, after the text y it stays.
TEST(XmlSerializer, Layout)
{
    struct Row {
        const char *name;
        // Null means that the tree is built by hand with one empty text child. Such an element
        // prints as <a></a>, while one with no children at all prints as <a/>.
        const char *input;
        const char *expected;
    } rows[] = {
        {"single empty element", "<a/>", "<a/>"},
        {"empty text node keeps both tags", nullptr, "<a></a>"},
        {"text stays on the line", "<a x=\"1\"><b>t</b><c/></a>", "<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>"},
        {"three levels", "<a><b><c/></b></a>", "<a>\n  <b>\n    <c/>\n  </b>\n</a>"},
        {"declarations after attributes", "<p:e xmlns:p=\"urn:p\" a=\"1\" xmlns=\"urn:d\"/>",
         "<p:e a=\"1\" xmlns:p=\"urn:p\" xmlns=\"urn:d\"/>"},
        {"mixed content", "<a>x<b/>y</a>", "<a>x\n  <b/>y</a>"},
    };
    for (const Row &r : rows) {
        UXmlElementNode *e;
        if (r.input) {
            e = Parsed(r.input);
        } else {
            e = UXmlElementNode::New("a");
            e->AppendText("");
        }
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(Serialized(e), r.expected) << r.name;
        delete e;
    }
}

TEST(XmlSerializer, EscapesTextAndAttributesAlike)
{
    // Line feed, carriage return and tab become character references, because a reader would turn
    // them into spaces inside an attribute. Control characters that XML 1.0 forbids are dropped,
    // and UTF-8 bytes pass unchanged. The bell row is split into two literals because the e of esc
    // would otherwise be read as another digit of \x1b.
    struct Row {
        const char *raw;
        const char *escaped;
    } rows[] = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"it's > x", "it&apos;s &gt; x"},
        {"l1\nl2\rt\tx", "l1&#xA;l2&#xD;t&#x9;x"},
        {"bell\x07 and \x1b"
         "esc\x0b\x0c gone",
         "bell and esc gone"},
        {"\xE2\x82\xAC stays", "\xE2\x82\xAC stays"},
    };
    for (const Row &r : rows) {
        UXmlElementNode *e = UXmlElementNode::New("a");
        e->AddAttribute("v", r.raw);
        e->AppendText(r.raw);
        EXPECT_EQ(Serialized(e), std::string("<a v=\"") + r.escaped + "\">" + r.escaped + "</a>") << r.raw;
        EXPECT_TRUE(AcceptedByXmllint(Serialized(e))) << r.raw;
        delete e;
    }
}

TEST(XmlSerializer, EventWriter)
{
    UMemoryStream *stream = UMemoryStream::New(0);
    UXmlSerializer w(stream, 0, 0);
    EXPECT_EQ(w.StartDocument(), 0);
    EXPECT_EQ(w.StartElement("s", "Envelope"), 0);
    // Ending the document while Envelope is still open is refused with this code. The writer stays
    // usable, and the same call succeeds once the element is closed.
    EXPECT_EQ(w.EndDocument(), -10200);
    // A null value is written as an empty one, and a null or empty prefix adds no colon.
    EXPECT_EQ(w.Attribute(nullptr, "x", nullptr), 0);
    EXPECT_EQ(w.Attribute("", "y", ""), 0);
    EXPECT_EQ(w.CData("a<b"), 0);
    EXPECT_EQ(w.Comment(" c "), 0);
    EXPECT_EQ(w.StartElement(nullptr, "e"), 0);
    EXPECT_EQ(w.EndElement(nullptr, "e"), 0);
    EXPECT_EQ(w.EndElement("s", "Envelope"), 0);
    EXPECT_EQ(w.EndDocument(), 0);
    // Events are written without indentation, CDATA keeps its < unescaped, and an element with
    // nothing in it gets both tags, unlike an empty element of a tree.
    EXPECT_EQ(Written(stream), "<s:Envelope x=\"\" y=\"\"><![CDATA[a<b]]><!-- c --><e></e></s:Envelope>");
    delete stream;
}

class RealDocuments : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RealDocuments, RoundTripThroughReaderAndWriter)
{
    std::string original = ReadFixture(GetParam());
    ASSERT_FALSE(original.empty());
    UXmlElementNode *first = Parsed(original);
    ASSERT_NE(first, nullptr);
    std::string written = Serialized(first);
    EXPECT_TRUE(AcceptedByXmllint(written)) << written;

    UXmlElementNode *second = Parsed(written);
    ASSERT_NE(second, nullptr);
    // The trees are compared, not the files, since the writer chooses its own layout and puts
    // declarations after attributes. Equality also means that the added indentation is not read
    // back as text. The next check asks that a second writing gives the same bytes.
    EXPECT_EQ(Dump(first), Dump(second));
    EXPECT_EQ(Serialized(second), written);
    delete first;
    delete second;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealDocuments,
                         ::testing::Values("renderer-description.xml", "scpd.xml", "didl-lite-page.xml",
                                           "soap-envelope.xml", "lastchange-event.xml"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // scpd.xml becomes scpd_xml. Names that differ only in punctuation
                             // would collide.
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(XmlRoundTrip, VendorNoticeInsideLastChangeSurvives)
{
    UXmlElementNode *event = Parsed(ReadFixture("lastchange-event.xml"));
    ASSERT_NE(event, nullptr);
    // The text of LastChange is itself an XML document, escaped once more inside the event.
    // Reading the event removes that outer escaping, so the text can go straight to the parser
    // again.
    UString *inner = event->FindChild("property", "*", 0)->FindChild("LastChange", "*", 0)->GetTextAt(0);
    ASSERT_NE(inner, nullptr);
    UXmlElementNode *last = Parsed(inner->c_str());
    ASSERT_NE(last, nullptr);
    UXmlElementNode *notice = last->FindChild("InstanceID", "*", 0)->FindChild("X_VendorNotice", "*", 0);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(Text(*notice->FindAttribute("val", nullptr)), "moderator=\"Room 4\" & push=1");

    // Written back as an event body, the notice reads the same again.
    std::string rewritten = Serialized(last);
    UXmlElementNode *again = Parsed(rewritten);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Text(*again->FindChild("InstanceID", "*", 0)
                        ->FindChild("X_VendorNotice", "*", 0)
                        ->FindAttribute("val", nullptr)),
              "moderator=\"Room 4\" & push=1");
    delete again;
    delete last;
    delete event;
}

TEST(XmlRoundTrip, DidlTitlesKeepTheirCharacters)
{
    UXmlElementNode *didl = Parsed(ReadFixture("didl-lite-page.xml"));
    ASSERT_NE(didl, nullptr);
    UXmlElementNode *item = didl->FindChild("item", "*", 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Text(*item->FindChild("title", "http://purl.org/dc/elements/1.1/", 0)->GetTextAt(0)),
              "Beach <sunset> & waves");
    EXPECT_EQ(Text(*item->FindChild("res", "*", 0)->GetTextAt(0)),
              "http://192.168.1.10:25554/2f686f6d652f612e6a7067?mode=1&presenter=0");
    // The last argument counts from 0 among the matching children, so 1 is the second item. Its
    // title must keep the two UTF-8 bytes of the accented letter.
    EXPECT_EQ(Text(*didl->FindChild("item", "*", 1)->FindChild("title", "*", 0)->GetTextAt(0)),
              "Caf\xC3\xA9 clip");
    delete didl;
}

} // namespace

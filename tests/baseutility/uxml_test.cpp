// The XML reader: the byte-level rules, the tree it builds, namespaces and
// the lookups the description, SOAP and DIDL-Lite readers rely on.
#include <gtest/gtest.h>

#include <string>

#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"

namespace
{

// A null buffer and an empty string both give empty text, so a dump does not show which of the two
// a prefix was.
std::string Text(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), s.GetSize()) : std::string();
}

// A compact picture of a tree: name(@attr=value xmlns:p=uri "text" child(...)).
std::string Dump(const UXmlNode *node)
{
    // Text nodes end the recursion. Anything else is used as an element below, so a node must be
    // one of the two.
    if (const UXmlTextNode *t = node->ToText())
        return "\"" + Text(t->GetText()) + "\"";
    const UXmlElementNode *e = node->ToElement();
    std::string out = Text(e->GetPrefix()).empty() ? "" : Text(e->GetPrefix()) + ":";
    out += Text(e->GetLocalName()) + "(";
    // Stays empty until the first item has been written. Attributes, namespaces and children share
    // it, so there is no blank after the bracket whichever kind comes first.
    std::string sep;
    for (int i = 0; i < e->GetAttributes().GetSize(); ++i) {
        const UXmlAttribute *a = e->GetAttributeAt(i);
        out += sep + "@" + (a->GetPrefix().GetSize() ? Text(a->GetPrefix()) + ":" : "") + Text(a->GetName()) +
               "=" + Text(a->GetValue());
        sep = " ";
    }
    // The map can be null for an element. A default namespace is stored with an empty prefix and
    // is printed as plain "xmlns=".
    if (const UXmlNamespaceMap *map = e->GetNamespaceMap()) {
        for (int i = 0; i < map->GetCount(); ++i) {
            out += sep + "xmlns" + (map->GetAt(i)->first.GetSize() ? ":" + Text(map->GetAt(i)->first) : "") +
                   "=" + Text(map->GetAt(i)->second);
            sep = " ";
        }
    }
    for (int i = 0; i < e->GetChildren().GetSize(); ++i) {
        out += sep + Dump(e->GetChildAt(i));
        sep = " ";
    }
    return out + ")";
}

// Parses text; "!" stands for a failed parse.
std::string ParseDump(const std::string &text, int keepWhitespace = 0)
{
    UXmlParser parser(keepWhitespace);
    UXmlElementNode *root = nullptr;
    int rc = parser.Parse(text.c_str(), &root);
    if (rc != 0) {
        // These checks run for every input that fails, so a row expecting "!" also proves the
        // error code and that no partial tree is handed out.
        EXPECT_EQ(rc, -10200);
        EXPECT_EQ(root, nullptr);
        return "!";
    }
    std::string out = Dump(root);
    // After a successful parse the tree belongs to the caller, and deleting the root is enough.
    delete root;
    return out;
}

// The name becomes part of the test name, so it must be unique and made only of letters, digits
// and underscores.
struct Case {
    const char *name;
    std::string input;
    std::string expected;
};

// GoogleTest finds this function by argument-dependent lookup and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class XmlParseTable : public ::testing::TestWithParam<Case>
{
};

// One test per row, so a wrong row fails under its own name and the others still run.
TEST_P(XmlParseTable, BuildsTheExpectedTree)
{
    EXPECT_EQ(ParseDump(GetParam().input), GetParam().expected);
}

// Some rules show only when rows are compared. Blanks at the ends of a text are trimmed but tabs
// and newlines stay, while a text made only of whitespace is dropped. Text after the root is
// ignored if the input ends there, but fails if another element follows. A name is split at its
// first colon, so "q:c:d" has the prefix "q" and the local name "c:d".
const Case kCases[] = {
    {"leading_blanks", "  <a/>", "a()"},
    {"empty_text", "", "!"},
    {"only_blanks", "   ", "!"},
    {"spaces_trimmed", "<a> x </a>", "a(\"x\")"},
    {"tab_and_newline_kept", "<a>\t x \n</a>", "a(\"\t x \n\")"},
    {"whitespace_between_elements_dropped", "<a>\n<b>1</b>\n</a>", "a(b(\"1\"))"},
    {"text_split_by_children", "<a>x<b/>y</a>", "a(\"x\" b() \"y\")"},
    {"predefined_references", "<a>x&lt;y&amp;z&gt;&quot;&apos;</a>", "a(\"x<y&z>\"'\")"},
    {"character_references", "<a>&#x41;&#66;</a>", "a(\"AB\")"},
    {"character_reference_utf8", "<a>&#x20AC;&#x1F600;</a>", "a(\"\xE2\x82\xAC\xF0\x9F\x98\x80\")"},
    {"unknown_entity_gives_its_name", "<a>&nbsp;</a>", "a(\"nbsp\")"},
    {"zero_and_out_of_range_references_vanish", "<a>x&#0;&#x110000;&#99999999999;y</a>", "a(\"xy\")"},
    {"upper_case_x_fails", "<a>&#X41;</a>", "!"},
    {"letter_in_decimal_reference_fails", "<a>&#12a;</a>", "!"},
    {"unterminated_reference_fails", "<a>AT&T</a>", "!"},
    {"attribute_value_trimmed", "<a x=\"  v w  \"/>", "a(@x=v w)"},
    {"single_quotes_hold_double", "<a x='say \"hi\"'/>", "a(@x=say \"hi\")"},
    {"attribute_references_expanded", "<a x=\"a&amp;b&lt;&gt;&quot;&apos;&#65;&nbsp;\"/>",
     "a(@x=a&b<>\"'Anbsp)"},
    {"empty_element_gets_no_text", "<a x=\"&amp;\"/>", "a(@x=&)"},
    {"prefixed_names", "<p:a p:x=\"1\"><p:b/></p:a>", "p:a(@p:x=1 p:b())"},
    {"unquoted_value_fails", "<a x=v/>", "!"},
    {"blank_after_lt_fails", "< a/>", "!"},
    {"lt_in_value_fails", "<a x=\"<\"/>", "!"},
    {"attribute_without_value_fails", "<a x/>", "!"},
    {"two_words_as_attribute_name_fail", "<a x y=\"1\"/>", "!"},
    {"declaration_skipped", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "a()"},
    {"question_mark_inside_instruction_fails", "<?xml ?x?><a/>", "!"},
    {"comment_before_root", "<!-- c --><a/>", "a()"},
    {"comment_inside_text_joins_it", "<a>x<!-- c -->y</a>", "a(\"xy\")"},
    {"double_hyphen_in_comment_fails", "<a><!-- a -- b --></a>", "!"},
    {"cdata", "<a><![CDATA[x<y&z]]></a>", "a(\"x<y&z\")"},
    {"cdata_keeps_brackets", "<a><![CDATA[a]]x]b]]></a>", "a(\"a]]x]b\")"},
    {"cdata_ends_after_extra_bracket", "<a><![CDATA[x]]]></a>", "a(\"x]\")"},
    {"cdata_joins_text", "<a>x<![CDATA[<y>]]>z</a>", "a(\"x<y>z\")"},
    {"doctype_internal_subset", "<!DOCTYPE a [<!ENTITY e \"x>\"> <!ELEMENT a ANY>]>\n<a/>", "a()"},
    {"doctype_plain", "<!DOCTYPE html><a/>", "a()"},
    {"mismatched_end_tag", "<a></b>", "!"},
    {"mismatched_end_prefix", "<p:a></a>", "!"},
    {"blank_before_end_gt", "<a></a >", "a()"},
    {"text_after_root_ignored", "<a/>trailing", "a()"},
    {"second_top_level_wins", "<a/><b/>", "b()"},
    {"text_before_root_fails", "<!-- c -->x<a/>", "!"},
    {"text_between_top_levels_fails", "<a/>x<b/>", "!"},
    {"unclosed_root_fails", "<a><b></b>", "!"},
    {"byte_order_mark_fails", "\xEF\xBB\xBF<a/>", "!"},
    {"control_byte_in_value_fails", "<a x=\"\x01\"/>", "!"},
    {"end_tag_without_open_element_fails", "</a>", "!"},
    {"empty_prefix_fails", "<:a></:a>", "!"},
    {"element_without_local_name_fails", "<:/>", "!"},
    {"prefix_without_local_name_fails", "<p:></p:>", "!"},
    {"attribute_with_empty_prefix_fails", "<a :x=\"1\"/>", "!"},
    {"attribute_without_local_name_fails", "<a p:=\"1\"/>", "!"},
    {"colons_inside_the_local_name_stay", "<p::b q:c:d=\"1\"/>", "p::b(@q:c:d=1)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlParseTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

TEST(XmlParser, KeepWhitespaceMakesEmptyTextNodes)
{
    // The flag keeps text made only of whitespace, but blanks are still trimmed, so the two nodes
    // are there with empty text.
    EXPECT_EQ(ParseDump("<a> <b/> </a>", 1), "a(\"\" b() \"\")");
    EXPECT_EQ(ParseDump("<a> <b/> </a>", 0), "a(b())");
}

TEST(XmlParser, EscapedDocumentInTextCanBeParsedAgain)
{
    // The value of LastChange is itself a document with its markup escaped. One parse removes one
    // level of escaping: &lt; becomes < and &quot; becomes a quote, so the text can go straight to
    // a second parse.
    const std::string event =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>"
        "&lt;Event xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/AVT/&quot;&gt;&lt;InstanceID "
        "val=&quot;0&quot;&gt;"
        "&lt;TransportState val=&quot;PLAYING&quot;/&gt;&lt;/InstanceID&gt;&lt;/Event&gt;"
        "</LastChange></e:property></e:propertyset>";
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(parser.Parse(event.c_str(), &root), 0);
    UXmlElementNode *property = root->FindChild("property", "*", 0);
    ASSERT_NE(property, nullptr);
    // The text is not freed here, and root is deleted only after the second parse has read it.
    UString *inner = property->FindChild("LastChange", nullptr, 0)->GetTextAt(0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ParseDump(inner->c_str()), "Event(xmlns=urn:schemas-upnp-org:metadata-1-0/AVT/ "
                                         "InstanceID(@val=0 TransportState(@val=PLAYING)))");
    delete root;
}

TEST(XmlParser, DepthIsCapped)
{
    // Opens the given number of elements inside one another and then closes them all, so the only
    // thing wrong with the longer document is its depth.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    // The limit itself is allowed; one more level makes the parse fail.
    EXPECT_NE(ParseDump(nested(UXmlParser::kMaxDepth)), "!");
    EXPECT_EQ(ParseDump(nested(UXmlParser::kMaxDepth + 1)), "!");
    // Depth counts open elements, not elements seen.
    std::string wide = "<r>";
    // These siblings close before the next one opens, so no more than two elements are open at a
    // time however many there are.
    for (int i = 0; i < 1000; ++i)
        wide += "<a/>";
    EXPECT_NE(ParseDump(wide + "</r>"), "!");
}

TEST(XmlParser, DocumentSizeIsCapped)
{
    // Three bytes of start tag, 100 of text and four of end tag make 107. A limit of 107 must pass
    // and 106 must fail, which shows that markup counts towards the size.
    std::string doc = "<a>" + std::string(100, 'x') + "</a>";
    UXmlElementNode *root = nullptr;
    UXmlParser exact(0, static_cast<int64_t>(doc.size()));
    ASSERT_EQ(exact.Parse(doc.c_str(), &root), 0);
    delete root;
    // The tree has just been deleted, so the pointer is cleared before it goes to a parse that is
    // expected to leave it null.
    root = nullptr;
    UXmlParser small(0, static_cast<int64_t>(doc.size()) - 1);
    EXPECT_EQ(small.Parse(doc.c_str(), &root), -10200);
    EXPECT_EQ(root, nullptr);

    UMemoryStream *stream = UMemoryStream::NewCopy(doc.data(), static_cast<int32_t>(doc.size()));
    UXmlParser streamed(0, static_cast<int64_t>(doc.size()) - 1);
    // The same limit has to hold when the input arrives through a stream, where no full text is at
    // hand to measure beforehand.
    EXPECT_EQ(streamed.ParseStream(stream, &root), -10200);
    delete stream;

    // The text alone uses up the default limit, and the seven bytes of tags take the document over
    // it.
    std::string big = "<a>" + std::string(UXmlParser::kDefaultMaxDocumentSize, 'x') + "</a>";
    UXmlParser byDefault;
    EXPECT_EQ(byDefault.Parse(big.c_str(), &root), -10200);
}

TEST(XmlParser, StreamParseMatchesTextParseAcrossChunkBoundaries)
{
    // References, names, values and CDATA markers are placed so that the
    // 256-byte reads cut through them.
    std::string doc = "<?xml version=\"1.0\"?><root xmlns=\"urn:x\">";
    // The item numbers and the zero to six blanks give the items different lengths, so the same
    // kind of token does not keep falling on the same place within a read. The blanks stand
    // between other characters and are not trimmed.
    for (int i = 0; i < 60; ++i) {
        doc += "<item id=\"" + std::to_string(i) + "&amp;q\">t&#x41;" +
               std::string(static_cast<size_t>(i % 7), ' ') + "&lt;x<![CDATA[]]y]]></item>";
    }
    // Tokens longer than one read: a name, an attribute value and a text run.
    const std::string longName = "n" + std::string(300, 'a');
    doc += "<" + longName + " v=\"" + std::string(300, 'v') + "&amp;\">" + std::string(600, 't') + "</" +
           longName + ">";
    doc += "</root>";
    // Every shift of the document moves the read boundaries to other bytes.
    for (size_t lead = 0; lead < 256; ++lead) {
        std::string framed = std::string(lead, ' ') + doc;
        UMemoryStream *stream = UMemoryStream::NewCopy(framed.data(), static_cast<int32_t>(framed.size()));
        ASSERT_EQ(stream->SeekRead(lead), 0);
        UXmlParser p1;
        UXmlElementNode *fromStream = nullptr;
        ASSERT_EQ(p1.ParseStream(stream, &fromStream), 0);
        // The tree from the text parse is the reference, so this shows that both ways agree and
        // not that the tree is right; the table above covers that.
        EXPECT_EQ(Dump(fromStream), ParseDump(doc));
        delete fromStream;
        delete stream;
    }
}

TEST(XmlParser, AParserFreesAFailedTreeAndCanBeReused)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    // Three elements are still open when the input ends. The same parser is used again below, so
    // nothing of them may be left in its state.
    EXPECT_EQ(parser.Parse("<a><b><c>", &root), -10200);
    // One finished top-level element is enough for success, unlike the line above where none was
    // finished. Had the second one been closed, it would have been returned in place of the first.
    EXPECT_EQ(parser.Parse("<a/><b>", &root), 0); // the open second element is discarded
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Dump(root), "a()");
    delete root;
}

TEST(XmlNamespaces, DefaultAndPrefixedScopes)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(parser.Parse("<root xmlns=\"urn:d\" xmlns:p=\"urn:p\"><child><p:x/></child>"
                           "<c2 xmlns:p=\"\"><p:y/></c2></root>",
                           &root),
              0);
    UXmlElementNode *child = root->FindChild("child", "*", 0);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->GetNamespaceUri(), nullptr);
    // The child declares nothing itself; its namespace comes from the default declaration on the
    // root.
    EXPECT_EQ(Text(*child->GetNamespaceUri()), "urn:d");
    UXmlElementNode *x = child->FindChild("x", "*", 0);
    EXPECT_EQ(Text(*x->GetNamespaceUri()), "urn:p");
    UXmlElementNode *c2 = root->FindChild("c2", "*", 0);
    // An empty URI cancels the prefix for this element and those below. The lookup must stop here
    // and give null, not go on to the "urn:p" of the root.
    EXPECT_EQ(c2->LookupNamespaceUri("p"), nullptr);
    EXPECT_EQ(c2->FindChild("y", "*", 0)->GetNamespaceUri(), nullptr);
    // Cancelling one prefix leaves the others alone. An empty prefix asks for the default
    // namespace.
    EXPECT_EQ(Text(*c2->LookupNamespaceUri("")), "urn:d");
    delete root;
}

TEST(XmlNamespaces, ScopeFollowsATreeMovedUnderANewParent)
{
    UXmlElementNode *top = UXmlElementNode::New("top");
    ASSERT_EQ(top->SetNamespace("s", "urn:s"), 0);
    UXmlElementNode *mid = UXmlElementNode::New("mid");
    // New splits the name at the colon, so this node has the prefix "s" although no declaration
    // for it can be reached yet.
    UXmlElementNode *leaf = UXmlElementNode::New("s:leaf");
    mid->AppendChild(leaf);
    EXPECT_EQ(leaf->GetNamespaceUri(), nullptr);
    top->AppendChild(mid);
    // The namespace is not fixed when a node is made. Once "mid" hangs below "top", the same leaf
    // resolves its prefix through the new ancestor.
    ASSERT_NE(leaf->GetNamespaceUri(), nullptr);
    EXPECT_EQ(Text(*leaf->GetNamespaceUri()), "urn:s");
    // A declaration added later on the middle element takes over below it.
    mid->SetNamespace("s", "urn:other");
    EXPECT_EQ(Text(*leaf->GetNamespaceUri()), "urn:other");
    // Only the top is deleted, since an appended child belongs to its parent.
    delete top;
}

TEST(XmlLookups, FindChildSelectors)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(parser.Parse("<a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><x>1</x><x>2</x>"
                           "<p:y>3</p:y><q:y>4</q:y><p:y>5</p:y></a>",
                           &root),
              0);
    // The index counts matches from zero, so "*" with 1 gives the second "x". With a null or empty
    // namespace, an "x" that has no namespace is returned at once and the index has no effect, so
    // 1 still gives the first. The "y" elements do have namespaces and are counted, so null with 2
    // gives the third.
    struct Row {
        const char *local;
        const char *ns;
        int index;
        const char *text; // null: not found
    } rows[] = {
        {"x", "*", 1, "2"},     {"x", nullptr, 1, "1"},     {"x", "", 1, "1"},      {"y", "urn:p", 1, "5"},
        {"y", "urn:q", 0, "4"}, {"y", "urn:q", 1, nullptr}, {"y", nullptr, 2, "5"}, {"z", "*", 0, nullptr},
    };
    for (const Row &r : rows) {
        UXmlElementNode *e = root->FindChild(r.local, r.ns, r.index);
        if (!r.text) {
            EXPECT_EQ(e, nullptr) << r.local << " " << (r.ns ? r.ns : "null") << " " << r.index;
            continue;
        }
        ASSERT_NE(e, nullptr) << r.local << " " << (r.ns ? r.ns : "null") << " " << r.index;
        EXPECT_EQ(Text(*e->GetTextAt(0)), r.text);
    }
    delete root;
}

TEST(XmlLookups, AttributesTextAndHelpers)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(parser.Parse("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" x=\"1\" p:x=\"2\"><b/>t<c></c><d>v</d></r>",
                           &root),
              0);
    // Null and "*" both accept the first attribute with this name, whatever its prefix. Only a URI
    // picks out the second one.
    EXPECT_EQ(Text(*root->FindAttribute("x", nullptr)), "1");
    EXPECT_EQ(Text(*root->FindAttribute("x", "*")), "1");
    EXPECT_EQ(Text(*root->FindAttribute("x", "urn:p")), "2");
    EXPECT_EQ(root->FindAttribute("x", "urn:none"), nullptr);
    // The index counts children of both kinds. Child 0 is the element "b", which has no text of
    // its own to give, and child 1 is the text "t".
    EXPECT_EQ(root->GetTextAt(0), nullptr);
    EXPECT_EQ(Text(*root->GetTextAt(1)), "t");

    UString out;
    // An element that exists but is empty counts as found and gives an empty text. A missing
    // element gives the error, so callers can tell the two apart.
    EXPECT_EQ(UXmlHelper::GetChildNodeText(root, "c", out, ""), 0);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(UXmlHelper::GetChildNodeText(root, "d", out, ""), 0);
    EXPECT_EQ(Text(out), "v");
    EXPECT_EQ(UXmlHelper::GetChildNodeText(root, "missing", out, nullptr), -10200);
    EXPECT_EQ(UXmlHelper::GetChildNodeText(nullptr, "d", out, nullptr), -10200);
    // With the element's own namespace, an unprefixed attribute is in the
    // default namespace; the prefixed one is not.
    EXPECT_EQ(UXmlHelper::GetNodeAttribute(root, "x", out, ""), 0);
    EXPECT_EQ(Text(out), "1");
    UXmlAttribute *a = nullptr;
    // A failed search leaves the output pointer null, so it can be tested in place of the return
    // code.
    EXPECT_EQ(UXmlHelper::FindNodeAttribute(root, "y", &a, nullptr), -10200);
    EXPECT_EQ(a, nullptr);

    UPtrArray all;
    EXPECT_EQ(UXmlHelper::GetChildElements(root, all, "b", nullptr), 0);
    EXPECT_EQ(all.GetSize(), 1);
    // The empty namespace stands for the one of the element passed in. "d" inherits the same
    // default namespace, so both lookups reach the same node.
    EXPECT_EQ(UXmlHelper::GetChildNode(root, "d", ""), root->FindChild("d", "*", 0));

    EXPECT_EQ(UXmlHelper::AddTextElement(root, "p:e", "text", nullptr), 0);
    // The helper takes the name as it is: the colon stays in the local name and the prefix is
    // empty, whereas New splits "s:leaf" in the test above. The lookup therefore has to use the
    // full "p:e".
    UXmlElementNode *added = root->FindChild("p:e", "*", 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetPrefix().GetSize(), 0);
    EXPECT_EQ(UXmlHelper::AddTextElement(nullptr, "e", "t", nullptr), -10200);
    delete root;
}

TEST(XmlModel, SetAttributeReplacesOrAppends)
{
    UXmlElementNode *e = UXmlElementNode::New("e");
    EXPECT_EQ(e->SetAttribute("a", "1"), 0);
    EXPECT_EQ(e->SetAttributeNs("p", "a", "2"), 0);
    // The prefix is part of what identifies an attribute. This call replaces the value of the
    // plain "a" where it stands, so it still comes first, and leaves "p:a" untouched.
    EXPECT_EQ(e->SetAttribute("a", "3"), 0);
    EXPECT_EQ(Dump(e), "e(@a=3 @p:a=2)");
    // A null name, value or child is refused with the error code.
    EXPECT_EQ(e->SetAttribute(nullptr, "x"), -10200);
    EXPECT_EQ(e->AddAttribute("a", nullptr), -10200);
    EXPECT_EQ(e->AppendChild(nullptr), -10200);
    delete e;
}

} // namespace

// DIDL-Lite objects: the exact text they write, the property masks and
// filters, escaping and durations, and reading them back from documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "baseutility/uxml.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

// Pins the writer, the text helpers, the filter masks and the reader for DIDL-Lite to exact
// results. On the writing side, fill functions prepare an object, Write renders it under a
// property mask, and the outcome is compared with literal XML. On the reading side, Document wraps
// elements in a root and ReadItem hands back the parsed item; objects that FromDidl puts into a
// list have to be deleted by the test. Cloning, resetting and the element-tree writer follow, and
// the last test passes written documents to the external xmllint program.
std::string Text(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// The new resource goes into the object's array, and the returned pointer is only for setting
// further attributes; the tests do not delete it. Whatever is not set stays at its default, which
// the writer leaves out.
MediaItemResource *AddResource(MediaObject &object, const char *protocolInfo, const char *uri)
{
    auto *res = new MediaItemResource();
    res->m_ProtocolInfo.Construct(protocolInfo);
    res->m_Uri.Construct(uri);
    object.m_Resources.Add(res);
    return res;
}

// Takes a non-const reference because writing can shorten the object's own texts, as the cutting
// tests below show. A failed write is reported but does not end the test, since ASSERT cannot be
// used in a function that returns a value.
std::string Write(MediaObject &object, uint32_t mask = DIDL_PROP_ALL)
{
    UString out;
    EXPECT_EQ(object.ToDidl(mask, out), 0);
    return Text(out);
}

// The sea picture of the worked example.
void FillSeaPicture(MediaItem &item)
{
    item.m_strObjectID.Construct("12");
    item.m_strParentID.Construct("3");
    item.m_strTitle.Construct("Sea & Sky");
    item.m_strClass.Construct("object.item.imageItem");
    MediaItemResource *res = AddResource(item, "P", "U");
    // The duration is left unset, so the expected text for this picture has a size and a
    // resolution but no duration attribute.
    res->m_Size = 512;
    res->m_Resolution.Construct("1920x1080");
}

// A song with every optional property set.
void FillFullSong(MediaItem &item)
{
    item.m_strObjectID.Construct("s1");
    item.m_strParentID.Construct("m");
    // Differs from the default of 1, so the expected texts show that the object's value is written
    // and not a constant.
    item.m_Restricted = 0;
    item.m_strTitle.Construct("Song");
    item.m_strCreator.Construct("Cre");
    item.m_strDate.Construct("2020-01-02");
    item.m_Artists.Add("Ann", "Performer");
    // An entry with an empty name is not written, even though it has a role.
    item.m_Artists.Add("", "ignored");
    // A name with an empty role is written without the role attribute.
    item.m_Artists.Add("Bob", "");
    item.m_Actors.Add("Act", "");
    item.m_Authors.Add("Aut", "Lyricist");
    item.m_strAlbum.Construct("Alb");
    item.m_Genres.Add(UString::New("Rock"));
    // Unlike a person without a name, an empty genre is written, as an empty element.
    item.m_Genres.Add(UString::New(""));
    auto *art = new AlbumArtUri();
    art->m_Uri.Construct("http://h:1/a.jpg");
    art->m_ProfileID.Construct("JPEG_TN");
    item.m_AlbumArtUris.Add(art);
    item.m_strLongDescription.Construct("Long");
    item.m_OriginalTrackNumber = 7;
    item.m_strClass.Construct("object.item.audioItem.musicTrack");
    MediaItemResource *res = AddResource(item, "http-get:*:audio/mpeg:*", "http://h:1/s.mp3");
    // 3725 seconds are 1 × 3600 + 2 × 60 + 5, written as 01:02:05.000.
    res->m_Duration = 3725;
    // Zero is a real size and is written as size="0"; a missing size is kDidlSizeAbsent.
    res->m_Size = 0;
    res->m_Protection.Construct("none");
    res->m_Resolution.Construct("1x1");
    res->m_Rotate.Construct("90");
    // This value does not reach the output: the expected texts carry dlna:ifoFileURI with an empty
    // value.
    res->m_strIfoFileUri.Construct("file.ifo");
    // The writer skips a resource whose protocolInfo is empty, so the expected texts hold one res
    // element at most. The object itself still counts two resources, which the clone test relies
    // on.
    AddResource(item, "", "http://h:1/never-written");
}

// The comparison covers the whole string, so the order of elements and attributes is pinned too:
// the class comes last, and within res the protocolInfo is the last attribute. Id, parent id,
// restricted, title and class appear under every mask, even 0.
TEST(DidlWrite, GoldenTexts)
{
    // The fill member is a plain function pointer; a lambda fits there only as long as it captures
    // nothing.
    struct Row {
        const char *name;
        void (*fill)(MediaItem &);
        uint32_t mask;
        const char *expected;
    } rows[] = {
        {"worked example", FillSeaPicture, DIDL_PROP_ALL,
         "<item id=\"12\" parentID=\"3\" restricted=\"1\"><dc:title>Sea &amp; Sky</dc:title>"
         "<res size=\"512\" resolution=\"1920x1080\" protocolInfo=\"P\">U</res>"
         "<upnp:class>object.item.imageItem</upnp:class></item>"},
        {"empty item", [](MediaItem &) {}, DIDL_PROP_ALL,
         "<item id=\"\" parentID=\"\" "
         "restricted=\"1\"><dc:title></dc:title><upnp:class></upnp:class></item>"},
        {"every property", FillFullSong, DIDL_PROP_ALL,
         "<item id=\"s1\" parentID=\"m\" "
         "restricted=\"0\"><dc:title>Song</dc:title><dc:creator>Cre</dc:creator>"
         "<dc:date>2020-01-02</dc:date><upnp:artist role=\"Performer\">Ann</upnp:artist>"
         "<upnp:artist>Bob</upnp:artist><upnp:actor>Act</upnp:actor>"
         "<upnp:author role=\"Lyricist\">Aut</upnp:author><upnp:album>Alb</upnp:album>"
         "<upnp:genre>Rock</upnp:genre><upnp:genre></upnp:genre>"
         "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h:1/a.jpg</upnp:albumArtURI>"
         "<upnp:longDescription>Long</upnp:longDescription>"
         "<upnp:originalTrackNumber>7</upnp:originalTrackNumber>"
         "<res duration=\"01:02:05.000\" size=\"0\" protection=\"none\" resolution=\"1x1\" rotate=\"90\""
         " dlna:ifoFileURI=\"\" protocolInfo=\"http-get:*:audio/mpeg:*\">http://h:1/s.mp3</res>"
         "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>"},
        {"mask without optional properties", FillFullSong, 0,
         "<item id=\"s1\" parentID=\"m\" restricted=\"0\"><dc:title>Song</dc:title>"
         "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>"},
        // The ifo request does not depend on the mask; protocolInfo never does.
        {"resources only", FillFullSong, DIDL_PROP_RES,
         "<item id=\"s1\" parentID=\"m\" restricted=\"0\"><dc:title>Song</dc:title>"
         "<res dlna:ifoFileURI=\"\" protocolInfo=\"http-get:*:audio/mpeg:*\">http://h:1/s.mp3</res>"
         "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>"},
        {"dates and sizes", FillFullSong, DIDL_PROP_DATE | DIDL_PROP_RES | DIDL_PROP_RES_SIZE,
         "<item id=\"s1\" parentID=\"m\" "
         "restricted=\"0\"><dc:title>Song</dc:title><dc:date>2020-01-02</dc:date>"
         "<res size=\"0\" dlna:ifoFileURI=\"\" "
         "protocolInfo=\"http-get:*:audio/mpeg:*\">http://h:1/s.mp3</res>"
         "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MediaItem item;
        row.fill(item);
        // Each row fills a fresh item, because a write may change the object it is given.
        EXPECT_EQ(Write(item, row.mask), row.expected);
    }
}

TEST(DidlWrite, ContainerAttributesFollowMask)
{
    // A child count of -1 means unknown and is left out even under the full mask, while 0 is a
    // known count and is written. The restricted attribute does not depend on the mask.
    struct Row {
        int32_t searchable;
        int32_t childCount;
        uint32_t mask;
        const char *attributes;
    } rows[] = {
        {1, 5, DIDL_PROP_ALL, " restricted=\"1\" searchable=\"1\" childCount=\"5\""},
        {0, -1, DIDL_PROP_ALL, " restricted=\"1\" searchable=\"0\""},
        {1, 5, DIDL_PROP_CHILD_COUNT, " restricted=\"1\" childCount=\"5\""},
        {1, 0, DIDL_PROP_SEARCHABLE | DIDL_PROP_CHILD_COUNT,
         " restricted=\"1\" searchable=\"1\" childCount=\"0\""},
        {1, 5, 0, " restricted=\"1\""},
    };
    for (const Row &row : rows) {
        MediaContainer c;
        c.m_strObjectID.Construct("7");
        c.m_strParentID.Construct("0");
        c.m_strTitle.Construct("Music");
        c.m_strClass.Construct("object.container");
        c.m_Searchable = row.searchable;
        c.m_ChildCount = row.childCount;
        // Only the attributes after parentID vary between rows, so a failure points at the mask
        // handling.
        std::string expected =
            std::string("<container id=\"7\" parentID=\"0\"") + row.attributes +
            "><dc:title>Music</dc:title><upnp:class>object.container</upnp:class></container>";
        EXPECT_EQ(Write(c, row.mask), expected) << row.mask;
    }
}

TEST(DidlWrite, EscapingOfTextsAndAttributes)
{
    MediaItem item;
    // Ids are attribute values, so a raw quote here would end the attribute early in the written
    // XML.
    item.m_strObjectID.Construct("a\"b");
    item.m_strParentID.Construct("<p>");
    // The two three-byte UTF-8 characters must come out byte for byte, while the control character
    // at the end must vanish.
    item.m_strTitle.Construct("Tom & Jerry's \"<best>\" \xE6\x97\xA5\xE6\x9C\xAC\x01");
    item.m_strClass.Construct("object.item");
    AddResource(item, "http-get:*:video/mp4:*", "http://h:1/v?a=1&b=2");
    EXPECT_EQ(Write(item),
              "<item id=\"a&quot;b\" parentID=\"&lt;p&gt;\" restricted=\"1\">"
              "<dc:title>Tom &amp; Jerry&apos;s &quot;&lt;best&gt;&quot; \xE6\x97\xA5\xE6\x9C\xAC"
              "</dc:title><res protocolInfo=\"http-get:*:video/mp4:*\">http://h:1/v?a=1&amp;b=2</res>"
              "<upnp:class>object.item</upnp:class></item>");

    // Starting with text already in place shows that AppendEscaped adds to the string and does not
    // replace it.
    UString out;
    out.Construct("x");
    EXPECT_EQ(Didl::AppendEscaped(out, "<&>\"'"), 0);
    EXPECT_EQ(Didl::AppendEscaped(out, ""), 0);
    // Null counts as empty text: success, and nothing is added.
    EXPECT_EQ(Didl::AppendEscaped(out, nullptr), 0);
    EXPECT_EQ(Text(out), "x&lt;&amp;&gt;&quot;&apos;");
}

// The DIDL-Lite writer drops what the XML writer drops, so that a title with
// a stray control character still parses at the receiver.
TEST(DidlWrite, ControlCharactersAreDroppedAsTheXmlWriterDropsThem)
{
    // The literals in the first row are split because b and c are hexadecimal digits: written in
    // one piece, the escape would swallow the letter after it. Tab, line feed and carriage return
    // are the control characters below 0x20 that XML 1.0 permits, so they stay; 0x7F and
    // multi-byte characters stay as well.
    const struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"a\x01"
         "b\x1F"
         "c",
         "abc"},
        {std::string("\x08\x0B\x0C\x1B"), ""},
        {"tab\tline\nret\r", "tab\tline\nret\r"},
        {"\x7F\xC3\xA9", "\x7F\xC3\xA9"},
    };
    for (const auto &row : rows) {
        // This is the std::string form of AppendEscaped; the test above uses the UString form.
        std::string out;
        Didl::AppendEscaped(out, row.in.c_str());
        EXPECT_EQ(out, row.out) << row.in;
    }
    MediaItem item;
    item.m_strObjectID.Construct("1");
    item.m_strParentID.Construct("0");
    item.m_strTitle.Construct("Clip\x02 one");
    item.m_strClass.Construct("object.item");
    std::unique_ptr<UXmlElementNode> root;
    const std::string didl = Write(item);
    // Checked on the raw text too, so the test does not depend on how strict the parser is about
    // control characters.
    EXPECT_EQ(didl.find('\x02'), std::string::npos);
    UXmlElementNode *parsed = nullptr;
    UXmlParser parser(0);
    // ToDidl writes a bare element with dc: and upnp: prefixes, so the surrounding root has to
    // declare them before the text can stand as a document.
    const std::string document = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                 "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">" +
                                 didl + "</DIDL-Lite>";
    EXPECT_EQ(parser.Parse(document.c_str(), &parsed), 0);
    // Parse hands the tree out through a raw pointer, which is owned from here on. If parsing
    // failed without setting it, this is a reset to null.
    root.reset(parsed);
}

// Both texts are ASCII, so the limit of 1024 bytes equals 1024 characters: the title loses 476 of
// its 1500 and the art address 76 of its 1100.
TEST(DidlWrite, LongTitleIsCutAndStaysCut)
{
    MediaItem item;
    item.m_strTitle.Construct(std::string(1500, 't').c_str());
    auto *art = new AlbumArtUri();
    art->m_Uri.Construct(std::string(1100, 'u').c_str());
    item.m_AlbumArtUris.Add(art);
    std::string didl = Write(item);
    EXPECT_NE(didl.find("<dc:title>" + std::string(1024, 't') + "</dc:title>"), std::string::npos);
    EXPECT_NE(didl.find(">" + std::string(1024, 'u') + "</upnp:albumArtURI>"), std::string::npos);
    // The cut is made in the object's own strings and not only in the output, so whoever writes an
    // object must expect its long texts to be shorter afterwards.
    EXPECT_EQ(item.m_strTitle.GetSize(), 1024);
    EXPECT_EQ(art->m_Uri.GetSize(), 1024);
}

// A cut through a multi-byte character would leave an invalid sequence that
// strict renderers reject together with the whole document.
TEST(DidlWrite, CutsOnCharacterBoundary)
{
    // The prefix is the number of one-byte characters before the multi-byte one. With 1023, a
    // three-byte character would end at byte 1026, past the limit of 1024, so it is dropped whole
    // and 1023 bytes remain. With 1021 it ends exactly at 1024 and is kept, but a four-byte
    // character would end at 1025 and goes.
    struct Row {
        int prefix;
        const char *character;
        int expected;
    } rows[] = {
        {1023, "\xE6\x97\xA5", 1023},     // three-byte character across the limit
        {1022, "\xE6\x97\xA5", 1022},     // its last byte would be cut
        {1021, "\xE6\x97\xA5", 1024},     // fits exactly
        {1023, "\xC3\xA9", 1023},         // two bytes
        {1021, "\xF0\x9F\x8E\xB5", 1021}, // four bytes
        {1024, "\xC3\xA9", 1024},         // cut falls on the lead byte
    };
    for (const Row &row : rows) {
        // The 600 trailing letters push every title over the limit, so each row really is cut.
        std::string title = std::string(row.prefix, 'a') + row.character + std::string(600, 'b');
        MediaItem item;
        item.m_strTitle.Construct(title.c_str());
        // The returned text is not needed: the check is on the title that writing leaves in the
        // item.
        Write(item);
        EXPECT_EQ(item.m_strTitle.GetSize(), row.expected) << row.prefix;
        EXPECT_EQ(Text(item.m_strTitle), title.substr(0, row.expected));
    }
}

TEST(DidlWrite, ResourceAttributes)
{
    // Negative durations are left out, whatever their value, but 0 is written. The size of
    // 5000000000 does not fit in 32 bits, and 360000 seconds make 100 hours, so the hour field
    // must be able to grow to three digits.
    struct Row {
        const char *name;
        int32_t duration;
        uint64_t size;
        const char *expected;
    } rows[] = {
        {"nothing set", -1, kDidlSizeAbsent, "<res protocolInfo=\"p\">u</res>"},
        {"zero values", 0, 0, "<res duration=\"00:00:00.000\" size=\"0\" protocolInfo=\"p\">u</res>"},
        {"hundred hours", 360000, 5000000000ull,
         "<res duration=\"100:00:00.000\" size=\"5000000000\" protocolInfo=\"p\">u</res>"},
        {"negative duration", -5, 1, "<res size=\"1\" protocolInfo=\"p\">u</res>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MediaItem item;
        MediaItemResource *res = AddResource(item, "p", "u");
        res->m_Duration = row.duration;
        res->m_Size = row.size;
        std::string didl = Write(item);
        size_t start = didl.find("<res");
        // Has to stop the test here, because substr throws when its start is npos.
        ASSERT_NE(start, std::string::npos);
        // The 6 is the length of the closing tag, so the piece runs from the opening of res
        // through its end tag.
        EXPECT_EQ(didl.substr(start, didl.find("</res>") + 6 - start), row.expected);
    }
}

TEST(DidlText, Durations)
{
    // Hours, minutes and seconds have at least two digits, and the fraction is fixed at .000
    // because the input is whole seconds. 359999 is the last value whose hours fit in two digits.
    struct Out {
        uint32_t seconds;
        const char *text;
    } outs[] = {{0, "00:00:00.000"},
                {7, "00:00:07.000"},
                {3725, "01:02:05.000"},
                {359999, "99:59:59.000"},
                {360000, "100:00:00.000"}};
    for (const Out &o : outs) {
        UString s;
        Didl::DurationToString(s, o.seconds);
        EXPECT_EQ(Text(s), o.text);
    }
    // Fields count from the right: seconds, then minutes, then hours. In "9:1:02:03" the fourth
    // field is ignored and 3600 + 120 + 3 gives 3723. Fractions are dropped, not rounded, and text
    // after the digits is tolerated, but a field that does not begin with a number fails. 999999
    // hours would be 3599996400 seconds, more than an int32_t holds, and is refused.
    struct In {
        const char *text;
        int rc;
        int32_t seconds;
    } ins[] = {
        {"0:00:07", 0, 7},
        {"1:00:00.250", 0, 3600},
        {"1:02:03.500", 0, 3723},
        {"02:03", 0, 123},
        {"45", 0, 45},
        {"9:1:02:03", 0, 3723},
        {"01:02:05.000", 0, 3725},
        {" 1: 2: 3", 0, 3723},
        {"12s", 0, 12},
        {"abc", -10200, 0},
        {"", -10200, 0},
        {"1::3", -10200, 0},
        {"x:00:05", -10200, 0},
        {"1.2.3", 0, 1},
        {"999999:00:00", -10200, 0},
    };
    for (const In &i : ins) {
        // No row expects -7, so a success that leaves the output unset is noticed.
        int32_t seconds = -7;
        EXPECT_EQ(Didl::StringToDuration(i.text, seconds), i.rc) << i.text;
        // The output is looked at only on success; its value after a failure is not part of what
        // the test fixes.
        if (i.rc == 0) {
            EXPECT_EQ(seconds, i.seconds) << i.text;
        }
    }
}

// Splits at the last separator: the text keeps what stands before it, the part receives what
// follows, and the separator is in neither. "a/b/c" becomes "a/b" and "c". Without a separator the
// text stays whole and the part gets a copy of all of it.
TEST(DidlText, ReverseExtractString)
{
    struct Row {
        const char *text;
        char separator;
        const char *head;
        const char *part;
    } rows[] = {
        {"a/b/c", '/', "a/b", "c"}, {"abc", '/', "abc", "abc"}, {"a/", '/', "a", ""},
        {"/a", '/', "", "a"},       {"", '/', "", ""},
    };
    for (const Row &row : rows) {
        UString text;
        UString part;
        text.Construct(row.text);
        EXPECT_EQ(Didl::ReverseExtractString(text, part, row.separator), 0) << row.text;
        EXPECT_EQ(Text(text), row.head) << row.text;
        EXPECT_EQ(Text(part), row.part) << row.text;
    }
}

TEST(DidlFilter, Masks)
{
    // Names are compared whole and with their case: upnp:album gives 0x4 although
    // upnp:albumArtURI, which begins the same, gives 0x10, and a leading space or capitals match
    // nothing. An attribute of res also sets the bit of res itself, so dc:date with res@size is
    // 0x800 + 0x10000 + 0x40000 = 0x50800. Null, an empty filter or a star anywhere in the list
    // selects everything.
    struct Row {
        const char *filter;
        uint32_t mask;
    } rows[] = {
        {"", 0xFFFFFFFFu},
        {nullptr, 0xFFFFFFFFu},
        {"*", 0xFFFFFFFFu},
        {"dc:title,*", 0xFFFFFFFFu},
        {"dc:date,res@size", 0x800 | 0x10000 | 0x40000},
        {"upnp:albumArtURI", 0x10},
        {"upnp:album", 0x4},
        {"@childCount", 0x80},
        {"@searchable,@childCount", 0xC0},
        {" dc:creator", 0},
        {"dc:title,upnp:class,foo", 0},
        {"res@protocolInfo", 0x10000},
        {"res@duration,res@resolution,res@rotate,res@protection",
         0x10000 | 0x20000 | 0x100000 | 0x200000 | 0x80000},
        {"upnp:artist@role", 0x2},
        {"upnp:actor,upnp:author,upnp:genre,upnp:longDescription,upnp:originalTrackNumber,dc:creator",
         0x200 | 0x400 | 0x8 | 0x20 | 0x100 | 0x1},
        {"DC:CREATOR", 0},
        {"dc:creator,,", 0x1},
    };
    // The fallback text keeps a null filter out of the stream, which must not be given a null
    // character pointer.
    for (const Row &row : rows)
        EXPECT_EQ(Didl::FilterToMask(row.filter), row.mask) << (row.filter ? row.filter : "(null)");
}

TEST(DidlFilter, ObjectToDidlAppliesFilter)
{
    MediaItem item;
    FillFullSong(item);
    UString out;
    // Text that is already in the output must survive, because callers collect several objects in
    // one string.
    out.Construct("<x>");
    // Title and class appear in the result without being asked for: they add no bit to a mask
    // since they are written in any case.
    ASSERT_EQ(Didl::ObjectToDidl(&item, "dc:creator,upnp:originalTrackNumber", out), 0);
    EXPECT_EQ(Text(out), "<x><item id=\"s1\" parentID=\"m\" restricted=\"0\"><dc:title>Song</dc:title>"
                         "<dc:creator>Cre</dc:creator><upnp:originalTrackNumber>7</upnp:originalTrackNumber>"
                         "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>");
}

// ------------------------------------------------------------------ reading

const char kHeader[] = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";

// The root declares dc and upnp but not dlna, so an element that uses a dlna: attribute has to
// bring that declaration itself.
std::string Document(const std::string &objects)
{
    return kHeader + objects + "</DIDL-Lite>";
}

// Returns the first object as an item, which the caller must delete, or null when nothing was
// read. Callers therefore assert that the pointer is not null before they use it.
MediaItem *ReadItem(const std::string &element, const char *base = nullptr, int expected = 0)
{
    UPtrArray objects;
    int rc = Didl::FromDidl(Document(element).c_str(), objects, base);
    EXPECT_EQ(rc, expected) << element;
    MediaItem *item =
        objects.GetSize() > 0 ? static_cast<MediaObject *>(objects.GetAt(0))->AsItem() : nullptr;
    // Starts at 1 because object 0 is handed to the caller; the others would otherwise be lost
    // with the local list.
    for (int i = 1; i < objects.GetSize(); ++i)
        delete static_cast<MediaObject *>(objects.GetAt(i));
    return item;
}

TEST(DidlRead, EveryProperty)
{
    MediaItem *item = ReadItem(
        "<item id=\"s1\" parentID=\"m\" restricted=\"TRUE\" refID=\"r9\">"
        "<dc:title>Tom &amp; Jerry</dc:title><dc:creator>Cre</dc:creator><dc:date>2020</dc:date>"
        "<upnp:actor>Act</upnp:actor><upnp:artist "
        "role=\"Composer\">Ann</upnp:artist><upnp:artist>Bob</upnp:artist>"
        "<upnp:album>Alb</upnp:album><upnp:album>Second</upnp:album>"
        "<upnp:genre>Rock</upnp:genre><upnp:genre/><upnp:genre>Pop</upnp:genre>"
        "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
        "http://h:1/a.jpg</upnp:albumArtURI>"
        "<upnp:longDescription>Long</upnp:longDescription><upnp:originalTrackNumber>12 of 14"
        "</upnp:originalTrackNumber><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"12 kB\" duration=\"0:03:05.120\" "
        "importUri=\"http://h:1/import\" protection=\"p\" resolution=\"1x1\" rotate=\"180\" "
        "importIfoFileURI=\"http://h:1/ifo\">http://h:1/s.mp3</res>"
        "<res protocolInfo=\"x\" size=\"none\" duration=\"none\">/rel</res></item>");
    ASSERT_NE(item, nullptr);
    // The attribute says TRUE in capitals, so the value is recognised without regard to case.
    EXPECT_EQ(item->m_Restricted, 1);
    EXPECT_EQ(Text(item->m_strObjectID), "s1");
    EXPECT_EQ(Text(item->m_strParentID), "m");
    EXPECT_EQ(Text(item->m_strRefID), "r9");
    EXPECT_EQ(Text(item->m_strTitle), "Tom & Jerry");
    EXPECT_EQ(Text(item->m_strCreator), "Cre");
    EXPECT_EQ(Text(item->m_strDate), "2020");
    EXPECT_EQ(Text(item->m_strClass), "object.item.audioItem.musicTrack");
    // The summary fields take the first value of their kind: Ann and not Bob, Rock and not Pop.
    EXPECT_EQ(Text(item->m_strSummaryArtist), "Ann");
    EXPECT_EQ(Text(item->m_strSummaryAlbum), "Alb");
    EXPECT_EQ(Text(item->m_strSummaryGenre), "Rock");
    // Of two album elements the first one stays.
    EXPECT_EQ(Text(item->m_strAlbum), "Alb");
    ASSERT_EQ(item->m_Artists.GetCount(), 2);
    EXPECT_EQ(Text(item->m_Artists.GetAt(0)->first), "Ann");
    EXPECT_EQ(Text(item->m_Artists.GetAt(0)->second), "Composer");
    EXPECT_EQ(Text(item->m_Artists.GetAt(1)->second), "");
    // The actor in the document is not stored in the list. It matters only when there is no
    // artist, as the next test shows.
    EXPECT_EQ(item->m_Actors.GetCount(), 0);
    // The empty genre element between the two is skipped, which puts Pop at index 1. The writer
    // does emit empty genres, so such an entry does not survive writing and reading.
    ASSERT_EQ(item->m_Genres.GetSize(), 2);
    EXPECT_EQ(Text(*item->GetGenre(1)), "Pop");
    ASSERT_EQ(item->m_AlbumArtUris.GetSize(), 1);
    EXPECT_EQ(Text(item->GetAlbumArt(0)->m_Uri), "http://h:1/a.jpg");
    // The document has a profile id on the album art, but the reader does not take it over.
    EXPECT_EQ(Text(item->GetAlbumArt(0)->m_ProfileID), "");
    EXPECT_EQ(Text(item->m_strLongDescription), "Long");
    // Reading stops at the first character that is not a digit, so "12 of 14" gives 12.
    EXPECT_EQ(item->m_OriginalTrackNumber, 12u);
    ASSERT_EQ(item->m_Resources.GetSize(), 2);
    MediaItemResource *res = item->GetResource(0);
    EXPECT_EQ(Text(res->m_Uri), "http://h:1/s.mp3");
    EXPECT_EQ(Text(res->m_ProtocolInfo), "http-get:*:audio/mpeg:*");
    // The unit is ignored rather than applied: "12 kB" is stored as 12.
    EXPECT_EQ(res->m_Size, 12u);
    // Three minutes and five seconds, 180 + 5; the fraction .120 is dropped.
    EXPECT_EQ(res->m_Duration, 185);
    EXPECT_EQ(Text(res->m_ImportUri), "http://h:1/import");
    EXPECT_EQ(Text(res->m_strImportIfoFileUri), "http://h:1/ifo");
    EXPECT_EQ(Text(res->m_Protection), "p");
    EXPECT_EQ(Text(res->m_Resolution), "1x1");
    EXPECT_EQ(Text(res->m_Rotate), "180");
    EXPECT_EQ(res->m_Spare1, -1);
    res = item->GetResource(1);
    // A size or duration without any digits counts as missing, not as 0, and does not make the
    // read fail.
    EXPECT_EQ(res->m_Size, kDidlSizeAbsent);
    EXPECT_EQ(res->m_Duration, -1);
    EXPECT_EQ(Text(res->m_Uri), "/rel");
    delete item;
}

TEST(DidlRead, ActorStandsInForMissingArtist)
{
    // The title element is there but empty, which is accepted; leaving the element out is an
    // error.
    MediaItem *item =
        ReadItem("<item id=\"1\" parentID=\"0\" restricted=\"no\"><dc:title/>"
                 "<upnp:actor>Act</upnp:actor><upnp:class>object.item.videoItem</upnp:class></item>");
    ASSERT_NE(item, nullptr);
    // Without an artist the actor fills the summary field, while the artist list itself stays
    // empty.
    EXPECT_EQ(Text(item->m_strSummaryArtist), "Act");
    EXPECT_EQ(item->m_Artists.GetCount(), 0);
    EXPECT_EQ(item->m_Restricted, 0);
    EXPECT_EQ(Text(item->m_strTitle), "");
    delete item;
}

TEST(DidlRead, RelativeResourcesAreJoinedToBase)
{
    // Base and path are joined with exactly one slash, whichever of the two brings it, even when
    // both or neither do. Without a base, a relative path still gets a leading slash. Complete
    // URLs are not changed, and an empty text stays empty instead of turning into the base URL.
    struct Row {
        const char *base;
        const char *text;
        const char *uri;
    } rows[] = {
        {"http://10.0.0.1:8200/", "/MediaItems/1.mp3", "http://10.0.0.1:8200/MediaItems/1.mp3"},
        {"http://10.0.0.1:8200/", "MediaItems/1.mp3", "http://10.0.0.1:8200/MediaItems/1.mp3"},
        {"http://10.0.0.1:8200", "/MediaItems/1.mp3", "http://10.0.0.1:8200/MediaItems/1.mp3"},
        {"http://10.0.0.1:8200", "MediaItems/1.mp3", "http://10.0.0.1:8200/MediaItems/1.mp3"},
        {nullptr, "MediaItems/1.mp3", "/MediaItems/1.mp3"},
        {nullptr, "/MediaItems/1.mp3", "/MediaItems/1.mp3"},
        {"http://b:1/", "http://other:9000/x.jpg", "http://other:9000/x.jpg"},
        // A complete URL without an explicit port stays as it is.
        {"http://b:1/", "http://other/x.jpg", "http://other/x.jpg"},
        {"http://b:1/", "", ""},
    };
    for (const Row &row : rows) {
        MediaItem *item =
            ReadItem(std::string("<item id=\"1\" parentID=\"0\"><dc:title>t</dc:title>"
                                 "<upnp:class>object.item</upnp:class><res protocolInfo=\"p\">") +
                         row.text + "</res></item>",
                     row.base);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Text(item->GetResource(0)->m_Uri), row.uri) << row.text;
        delete item;
    }
}

TEST(DidlRead, MissingRequiredPartsFail)
{
    // The first four rows each lack one required part: id, parentID, title and class. The fifth
    // has all of them but an empty album art element, which is enough to refuse the object, and
    // the last is an element that is neither item nor container.
    struct Row {
        const char *element;
    } rows[] = {
        {"<item parentID=\"0\"><dc:title>t</dc:title><upnp:class>c</upnp:class></item>"},
        {"<item id=\"1\"><dc:title>t</dc:title><upnp:class>c</upnp:class></item>"},
        {"<item id=\"1\" parentID=\"0\"><upnp:class>c</upnp:class></item>"},
        {"<item id=\"1\" parentID=\"0\"><dc:title>t</dc:title></item>"},
        {"<item id=\"1\" parentID=\"0\"><dc:title>t</dc:title><upnp:class>c</upnp:class>"
         "<upnp:albumArtURI/><res protocolInfo=\"p\">u</res></item>"},
        {"<desc id=\"1\" parentID=\"0\"/>"},
    };
    for (const Row &row : rows) {
        UPtrArray objects;
        EXPECT_EQ(Didl::FromDidl(Document(row.element).c_str(), objects, nullptr), -10200) << row.element;
        // A refused object is not put into the list, so there is nothing to delete.
        EXPECT_EQ(objects.GetSize(), 0);
    }
}

TEST(DidlRead, ObjectReadsOnlyItsOwnElement)
{
    UXmlParser parser;
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(
        parser.Parse(Document("<container id=\"1\" parentID=\"0\" searchable=\"0\" childCount=\"x\">"
                              "<dc:title>c</dc:title><upnp:class>object.container</upnp:class></container>")
                         .c_str(),
                     &root),
        0);
    // The element belongs to the tree under root, which is therefore deleted only after the last
    // read. Document adds no white space after the root tag, so child 0 is the container element
    // itself.
    auto *element = root->GetChildAt(0)->ToElement();
    MediaItem item;
    // An item given a container element answers with a code of its own, different from the -10200
    // for broken content.
    EXPECT_EQ(item.FromDidl(element, nullptr), -10203);
    MediaContainer container;
    EXPECT_EQ(container.FromDidl(element, nullptr), 0);
    EXPECT_EQ(container.GetSearchable(), 0);
    // A childCount that is present but not a number reads as 0, not as the -1 that stands for an
    // unknown count.
    EXPECT_EQ(container.GetChildCount(), 0);
    // Reading again starts from the defaults.
    container.m_Genres.Add(UString::New("old"));
    EXPECT_EQ(container.FromDidl(element, nullptr), 0);
    EXPECT_EQ(container.m_Genres.GetSize(), 0);
    delete root;
}

TEST(DidlDocument, ObjectsInDocumentOrder)
{
    // The root's spelling, the capital ITEM and the line breaks between elements are deliberate:
    // element names are matched without regard to case, and the white space must not be taken for
    // objects.
    std::string text =
        std::string("<?xml version=\"1.0\"?>\n<Didl-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/"
                    "DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:"
                    "schemas-upnp-org:metadata-1-0/upnp/\">\n  ") +
        "<item id=\"a\" parentID=\"0\"><dc:title>A</dc:title><upnp:class>object.item</upnp:class>"
        "</item>\n  <container id=\"b\" parentID=\"0\" childCount=\"3\"><dc:title>B</dc:title>"
        "<upnp:class>object.container</upnp:class></container>\n  <ITEM id=\"c\" parentID=\"0\">"
        "<dc:title>C</dc:title><upnp:class>object.item</upnp:class></ITEM>\n</Didl-Lite>";
    UPtrArray objects;
    ASSERT_EQ(Didl::FromDidl(text.c_str(), objects, nullptr), 0);
    ASSERT_EQ(objects.GetSize(), 3);
    auto *a = static_cast<MediaObject *>(objects.GetAt(0));
    auto *b = static_cast<MediaObject *>(objects.GetAt(1));
    auto *c = static_cast<MediaObject *>(objects.GetAt(2));
    EXPECT_NE(a->AsItem(), nullptr);
    // Has to stop the test, because the next line goes through this pointer.
    ASSERT_NE(b->AsContainer(), nullptr);
    EXPECT_EQ(b->AsContainer()->GetChildCount(), 3);
    EXPECT_EQ(Text(c->m_strTitle), "C");
    for (int i = 0; i < objects.GetSize(); ++i)
        delete static_cast<MediaObject *>(objects.GetAt(i));
}

TEST(DidlDocument, RootAndElementChecks)
{
    // The last column is the number of objects left in the list. A failure does not empty it: a
    // good item followed by an unknown or incomplete element gives -10200 with that item still
    // inside. The rows also show that title and class are accepted without a prefix, and that an
    // empty root is a success with no objects.
    struct Row {
        const char *text;
        int rc;
        int kept;
    } rows[] = {
        {"<DIDL-LITE><item id=\"1\" parentID=\"0\"><title>t</title><class>c</class></item></DIDL-LITE>", 0,
         1},
        {"<DIDL><item id=\"1\" parentID=\"0\"><title>t</title><class>c</class></item></DIDL>", -10200, 0},
        {"<DIDL-Lite><item id=\"1\" "
         "parentID=\"0\"><title>t</title><class>c</class></item><desc/></DIDL-Lite>",
         -10200, 1},
        {"<DIDL-Lite><item id=\"1\" parentID=\"0\"><title>t</title><class>c</class></item><item id=\"2\"/>"
         "</DIDL-Lite>",
         -10200, 1},
        {"not xml", -10200, 0},
        {"", -10200, 0},
        {"<DIDL-Lite></DIDL-Lite>", 0, 0},
    };
    for (const Row &row : rows) {
        UPtrArray objects;
        EXPECT_EQ(Didl::FromDidl(row.text, objects, nullptr), row.rc) << row.text;
        EXPECT_EQ(objects.GetSize(), row.kept) << row.text;
        // Runs for failed reads as well, since objects read before the error still belong to the
        // caller.
        for (int i = 0; i < objects.GetSize(); ++i)
            delete static_cast<MediaObject *>(objects.GetAt(i));
    }
}

TEST(DidlDocument, ExtractMediaItem)
{
    // Containers are passed over, even one without title and class that FromDidl would refuse. A
    // document without an item is an error here, although FromDidl accepts an empty root. The
    // relative address gets its leading slash as in a read without a base.
    struct Row {
        const char *body;
        int rc;
        const char *id;
        const char *uri;
    } rows[] = {
        {"<container id=\"c\" parentID=\"0\"><dc:title>c</dc:title><upnp:class>x</upnp:class></container>",
         -10200, nullptr, nullptr},
        {"<container id=\"c\" parentID=\"0\"/><item id=\"i\" parentID=\"c\"><dc:title>t</dc:title>"
         "<upnp:class>object.item</upnp:class><res protocolInfo=\"p\">media/a.jpg</res></item>",
         0, "i", "/media/a.jpg"},
        {"<item id=\"i\" parentID=\"c\"><dc:title>t</dc:title></item>", -10200, nullptr, nullptr},
        {"", -10200, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        // An invalid pointer that is not null, so the check for null after a failure shows that
        // the function clears its output. It must not be dereferenced or deleted.
        MediaItem *item = reinterpret_cast<MediaItem *>(1);
        EXPECT_EQ(ExtractMediaObj::ExtractMediaItem(Document(row.body).c_str(), &item), row.rc) << row.body;
        if (row.rc != 0) {
            EXPECT_EQ(item, nullptr);
            // Failing rows have null for id and address, which must not reach the string
            // comparisons below.
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Text(item->m_strObjectID), row.id);
        EXPECT_EQ(Text(item->GetResource(0)->m_Uri), row.uri);
        delete item;
    }
}

TEST(DidlDocument, ParseDidlStringReadsFirstItemWithoutExtras)
{
    MediaItem parser;
    MediaItem *item = nullptr;
    std::string text = Document("<item id=\"i\" parentID=\"c\" refID=\"r\"><dc:title>t</dc:title>"
                                "<upnp:artist>Ann</upnp:artist><upnp:class>object.item</upnp:class>"
                                "<res protocolInfo=\"p\">rel/a.jpg</res></item>");
    // The object the method is called on does not receive the data: the result is a new item
    // handed out through the pointer, and the test deletes it.
    ASSERT_EQ(parser.ParseDidlString(&item, text.c_str()), 0);
    ASSERT_NE(item, nullptr);
    // This way of reading leaves out the reference id and the summary fields but still fills the
    // artist list. The resource address stays exactly as written, without the slash that FromDidl
    // would put in front.
    EXPECT_EQ(Text(item->m_strRefID), "");
    EXPECT_EQ(Text(item->m_strSummaryArtist), "");
    EXPECT_EQ(item->m_Artists.GetCount(), 1);
    EXPECT_EQ(Text(item->GetResource(0)->m_Uri), "rel/a.jpg");
    delete item;

    MediaObject object;
    MediaContainer container;
    // Only items implement these two calls; the base class and the container answer both with
    // -10205.
    EXPECT_EQ(object.ParseDidlString(&item, text.c_str()), -10205);
    EXPECT_EQ(container.ParseDidlString(&item, text.c_str()), -10205);
    UString out;
    EXPECT_EQ(object.ToDidlTree(out), -10205);
    EXPECT_EQ(container.ToDidlTree(out), -10205);
}

TEST(DidlObject, CloneCopiesWhatItCarries)
{
    MediaItem item;
    FillFullSong(item);
    // The song filler leaves these fields empty, so they get values here; otherwise a copy that
    // forgot them would look correct.
    item.m_strRefID.Construct("ref");
    item.m_strSummaryArtist.Construct("SA");
    item.m_strSummaryAlbum.Construct("SB");
    item.m_strSummaryGenre.Construct("SG");
    item.GetResource(0)->m_ImportUri.Construct("imp");
    item.GetResource(0)->m_Spare3 = 33;
    MediaObject *copy = nullptr;
    // With a null target, Clone creates an object of the item's own kind, which the caller has to
    // delete.
    ASSERT_EQ(item.Clone(&copy), 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->AsItem(), nullptr);
    EXPECT_EQ(Text(copy->m_strRefID), "ref");
    EXPECT_EQ(Text(copy->m_strCreator), "Cre");
    EXPECT_EQ(Text(copy->m_strSummaryArtist), "SA");
    EXPECT_EQ(Text(copy->m_strSummaryAlbum), "SB");
    EXPECT_EQ(Text(copy->m_strSummaryGenre), "SG");
    EXPECT_EQ(copy->m_Restricted, 0);
    // Not carried: people, genres, album, description, track number.
    EXPECT_EQ(copy->m_Artists.GetCount(), 0);
    EXPECT_EQ(copy->m_Actors.GetCount(), 0);
    EXPECT_EQ(copy->m_Genres.GetSize(), 0);
    EXPECT_EQ(Text(copy->m_strAlbum), "");
    EXPECT_EQ(Text(copy->m_strLongDescription), "");
    EXPECT_EQ(copy->m_OriginalTrackNumber, 0u);
    // Both resources are copied, including the one without protocolInfo that the writer would
    // skip.
    ASSERT_EQ(copy->m_Resources.GetSize(), 2);
    MediaItemResource *res = copy->GetResource(0);
    EXPECT_EQ(Text(res->m_Uri), "http://h:1/s.mp3");
    EXPECT_EQ(res->m_Duration, 3725);
    EXPECT_EQ(res->m_Size, 0u);
    EXPECT_EQ(Text(res->m_Rotate), "90");
    // Among the resource's fields, the spare value is carried over, but the import address and the
    // ifo address checked below are not.
    EXPECT_EQ(res->m_Spare3, 33);
    EXPECT_EQ(Text(res->m_ImportUri), "");
    EXPECT_EQ(Text(res->m_strIfoFileUri), "");
    ASSERT_EQ(copy->m_AlbumArtUris.GetSize(), 1);
    EXPECT_EQ(Text(copy->GetAlbumArt(0)->m_ProfileID), "JPEG_TN");
    delete copy;

    MediaContainer container;
    container.m_ChildCount = 4;
    container.m_Searchable = 0;
    ASSERT_EQ(container.Clone(&copy), 0);
    ASSERT_NE(copy->AsContainer(), nullptr);
    EXPECT_EQ(copy->AsContainer()->GetChildCount(), 4);
    EXPECT_EQ(copy->AsContainer()->GetSearchable(), 0);
    delete copy;

    MediaObject base;
    MediaObject *none = nullptr;
    // The base class does not create an object for a null target; it can only copy into one that
    // is already there.
    EXPECT_EQ(base.Clone(&none), -10200);
    MediaItem target;
    MediaObject *into = &target;
    // Naming the base class bypasses the item's override, so the copy goes into the existing
    // target. That object lives on the stack and must not be deleted.
    EXPECT_EQ(item.MediaObject::Clone(&into), 0);
    EXPECT_EQ(Text(target.m_strTitle), "Song");
}

TEST(DidlObject, ResetRestoresDefaults)
{
    MediaContainer c;
    // Every field set here differs from its default, so each check after Reset can fail if the
    // field is forgotten. The defaults are not all zero: searchable and restricted go back to 1,
    // and the child count to -1.
    c.m_strTitle.Construct("x");
    c.m_Searchable = 0;
    c.m_ChildCount = 3;
    c.m_Restricted = 0;
    c.m_OriginalTrackNumber = 2;
    AddResource(c, "p", "u");
    c.m_Artists.Add("a", "b");
    EXPECT_EQ(c.Reset(), 0);
    EXPECT_EQ(c.m_strTitle.GetSize(), 0);
    EXPECT_EQ(c.m_Searchable, 1);
    EXPECT_EQ(c.m_ChildCount, -1);
    EXPECT_EQ(c.m_Restricted, 1);
    EXPECT_EQ(c.m_OriginalTrackNumber, 0u);
    EXPECT_EQ(c.m_Resources.GetSize(), 0);
    EXPECT_EQ(c.m_Artists.GetCount(), 0);
    // Nothing in this test changes the two extra values, so these lines only fix what they are
    // after a reset.
    EXPECT_EQ(c.GetExtraFlag(), 0);
    EXPECT_EQ(c.GetExtraValue(), -1);
}

// The element-tree writer and the string writer give the same document.
TEST(DidlWrite, TreeFormMatchesStringForm)
{
    // The loop runs over the fill functions themselves, so each form is compared on a sparse and
    // on a full item.
    for (void (*fill)(MediaItem &) : {FillSeaPicture, FillFullSong}) {
        MediaItem item;
        fill(item);
        UString tree;
        ASSERT_EQ(item.ToDidlTree(tree), 0);
        // The tree form is a complete document and the string form a bare element, hence the
        // header and trailer around it.
        EXPECT_EQ(Text(tree), std::string(kDidlLiteHeader) + Write(item) + kDidlLiteTrailer);
    }
}

// ------------------------------------------------------- well-formedness

std::string Xmllint(const std::string &document)
{
    // mkstemp replaces the six X characters in this array with a unique name, so it has to be
    // writable and holds the real path afterwards.
    char path[] = "/tmp/didl-xmllint-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    ::write(fd, document.data(), document.size());
    ::close(fd);
    // popen reads only standard output, so xmllint's messages on standard error are redirected
    // there.
    std::string command = std::string("xmllint --noout ") + path + " 2>&1";
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    char piece[1024];
    size_t n;
    // The pipe is tested first, so if popen failed nothing is read and the status below becomes
    // -1.
    while (pipe && (n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    // pclose waits for xmllint to end, so the file can be removed right after it. The value is a
    // wait status rather than the bare exit code; only 0 counts as success.
    int status = pipe ? ::pclose(pipe) : -1;
    ::unlink(path);
    // Adding the status keeps a failure that printed nothing from looking like success, since
    // callers take an empty string as a pass.
    if (status != 0)
        out += " (xmllint status " + std::to_string(status) + ")";
    return out;
}

TEST(DidlWellFormed, WrittenDocumentsPassXmllint)
{
    // A machine without the program skips the test and does not report a failure.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    MediaItem song;
    FillFullSong(song);
    song.m_strTitle.Construct("Tom & Jerry's \"<best>\" \xE6\x97\xA5\xE6\x9C\xAC");
    MediaItem sea;
    FillSeaPicture(sea);
    MediaContainer folder;
    // Angle brackets in the id make xmllint check the escaping of attributes; title and class stay
    // empty.
    folder.m_strObjectID.Construct("<1>");
    folder.m_ChildCount = 2;
    MediaItem longTitle;
    // The three-byte character would cross the limit of 1024 bytes. If it were cut in the middle,
    // the invalid UTF-8 would make xmllint reject the document.
    longTitle.m_strTitle.Construct((std::string(1023, 'a') + "\xE6\x97\xA5").c_str());

    std::string document = std::string(kDidlLiteHeader);
    UString body;
    // All four objects go into the same string, one after the other, to form the body of a single
    // document.
    for (MediaObject *object : std::initializer_list<MediaObject *>{&song, &sea, &folder, &longTitle})
        ASSERT_EQ(Didl::ObjectToDidl(object, "*", body), 0);
    document += Text(body) + kDidlLiteTrailer;
    EXPECT_EQ(Xmllint(document), "");

    UString tree;
    ASSERT_EQ(song.ToDidlTree(tree), 0);
    EXPECT_EQ(Xmllint(Text(tree)), "");
    // The tree form reads back into the same item.
    MediaItem *back = nullptr;
    // The tree form already has its root element, so it goes to the reader without the Document
    // helper.
    ASSERT_EQ(ExtractMediaObj::ExtractMediaItem(tree.c_str(), &back), 0);
    EXPECT_EQ(Text(back->m_strTitle), Text(song.m_strTitle));
    EXPECT_EQ(back->GetResource(0)->m_Duration, 3725);
    // The song holds two resources, but the one with an empty protocolInfo was not written and so
    // cannot come back.
    EXPECT_EQ(back->m_Resources.GetSize(), 1);
    delete back;
}

} // namespace

// SOAP control messages: the request, response and fault texts byte for
// byte, and the readers of a request (hosted side) and of an answer
// (control-point side).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"

namespace
{

// A UString can give a null pointer, which std::string cannot be built from; unset and empty
// values therefore compare alike in these tests.
std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Ends with a line break and kEnvClose begins with one, so the text put between them starts with
// its own indent and has no break at its end. The tests compare whole texts, so every space here
// counts.
constexpr char kEnvOpen[] = "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n  <s:Body>\n";
constexpr char kEnvClose[] = "\n  </s:Body>\n</s:Envelope>";
constexpr char kCd[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr char kCm[] = "urn:schemas-upnp-org:service:ConnectionManager:1";

// The direction is passed on as written, which lets a case use IN as well as in.
struct Arg {
    const char *name;
    const char *direction;
    const char *value;
};

// A service with one action of the given arguments.
struct Fixture {
    // Members are built in the order of declaration and destroyed in reverse, so the service
    // exists when Action::New gets its pointer and outlives the action. Swapping the two lines
    // would break both.
    std::unique_ptr<Service> service;
    std::unique_ptr<Action> action;

    Fixture(const char *type, const char *name, const std::vector<Arg> &args)
        : service(Service::New(nullptr, type, "urn:upnp-org:serviceId:X")),
          action(Action::New(name, service.get(), 7))
    {
        for (const Arg &a : args) {
            Argument *arg = Argument::New(a.name, a.direction, nullptr, 0);
            arg->SetValue(a.value);
            action->AddArgument(arg);
        }
    }
};

// Gives the whole content whatever was read before, because it rewinds first. It leaves the read
// position at the end, so a later reader of the same stream has to rewind again.
std::string StreamText(UMemoryStream *stream)
{
    uint64_t n = 0;
    stream->SeekRead(0);
    stream->GetRemaining(&n);
    // The text is sized in advance and filled in place. The number of bytes read is not checked; a
    // short read would leave zero bytes at the end, which then fail the caller's comparison. An
    // empty stream skips the read.
    std::string text(n, '\0');
    int32_t got = 0;
    if (n > 0)
        stream->Read(text.data(), static_cast<int32_t>(n), &got);
    return text;
}

// FormatSoapRequest hands out a stream through the pointer, and the caller deletes it. If none
// came, the text is empty and the comparison fails instead of the test crashing on a null stream.
std::string RequestText(Action &action)
{
    UMemoryStream *stream = nullptr;
    EXPECT_EQ(action.FormatSoapRequest(&stream), 0);
    std::string text = stream ? StreamText(stream) : "";
    delete stream;
    return text;
}

// Here the caller brings the stream to write into, unlike with the request. An action with an
// error code set gives the fault text by the same call.
std::string ResponseText(Action &action)
{
    std::unique_ptr<UMemoryStream> stream(UMemoryStream::New(0));
    EXPECT_EQ(action.FormatSoapResponse(stream.get()), 0);
    return StreamText(stream.get());
}

// ------------------------------------------------------------- writing

struct WriteCase {
    // One argument list with the two complete texts expected from it: the in arguments belong to
    // the request and the out arguments to the response.
    const char *name;
    const char *type;
    const char *action;
    std::vector<Arg> args;
    std::string request;
    std::string response;
};

TEST(SoapWrite, RequestAndResponseTexts)
{
    // The first case mixes in and IN to show that the direction's case does not matter, and its
    // out arguments must not appear in the request. An empty value is written as a single tag in a
    // request but as a start and end tag in a response. In the last case tab, CR and LF become
    // &#x9;, &#xD; and &#xA;; written raw, CR LF would reach the other side as a lone LF, since
    // XML parsers normalise line ends.
    const std::vector<WriteCase> cases = {
        {"browse_in_args_in_order_empty_value_as_empty_tag",
         kCd,
         "Browse",
         {{"ObjectID", "in", "0"},
          {"BrowseFlag", "IN", "BrowseDirectChildren"},
          {"SortCriteria", "in", ""},
          {"Result", "out", "<DIDL-Lite/>"},
          {"NumberReturned", "out", "1"}},
         std::string(kDecl) + kEnvOpen + "    <u:Browse xmlns:u=\"" + kCd + "\">\n" +
             "      <ObjectID>0</ObjectID>\n      <BrowseFlag>BrowseDirectChildren</BrowseFlag>\n" +
             "      <SortCriteria/>\n    </u:Browse>" + kEnvClose,
         std::string(kDecl) + kEnvOpen + "    <u:BrowseResponse xmlns:u=\"" + kCd + "\">\n" +
             "      <Result>&lt;DIDL-Lite/&gt;</Result>\n      <NumberReturned>1</NumberReturned>\n" +
             "    </u:BrowseResponse>" + kEnvClose},
        {"no_in_args_gives_empty_action_tag_empty_out_value_keeps_end_tag",
         kCm,
         "GetProtocolInfo",
         {{"Source", "out", ""}, {"Sink", "out", "http-get:*:*:*"}},
         std::string(kDecl) + kEnvOpen + "    <u:GetProtocolInfo xmlns:u=\"" + kCm + "\"/>" + kEnvClose,
         std::string(kDecl) + kEnvOpen + "    <u:GetProtocolInfoResponse xmlns:u=\"" + kCm + "\">\n" +
             "      <Source></Source>\n      <Sink>http-get:*:*:*</Sink>\n    </u:GetProtocolInfoResponse>" +
             kEnvClose},
        {"values_escaped",
         kCd,
         "Search",
         {{"SearchCriteria", "in", "dc:title = \"a&b\" <x> 'y'\tz\r\nw"}, {"Result", "out", "\"q\" & <r>"}},
         std::string(kDecl) + kEnvOpen + "    <u:Search xmlns:u=\"" + kCd + "\">\n" +
             "      <SearchCriteria>dc:title = &quot;a&amp;b&quot; &lt;x&gt; &apos;y&apos;&#x9;z&#xD;&#xA;w"
             "</SearchCriteria>\n    </u:Search>" +
             kEnvClose,
         std::string(kDecl) + kEnvOpen + "    <u:SearchResponse xmlns:u=\"" + kCd + "\">\n" +
             "      <Result>&quot;q&quot; &amp; &lt;r&gt;</Result>\n    </u:SearchResponse>" + kEnvClose},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.type, c.action, c.args);
        // Both texts come from the same action, so the case also shows that writing the request
        // leaves the out arguments as they were.
        EXPECT_EQ(RequestText(*f.action), c.request);
        EXPECT_EQ(ResponseText(*f.action), c.response);
    }
}

TEST(SoapWrite, FaultTexts)
{
    // The description is escaped like an argument value, so <InstanceID> appears as
    // &lt;InstanceID&gt;. The text starts with the envelope, without kDecl.
    const std::string fault718 =
        std::string(kEnvOpen) +
        "    <s:Fault>\n      <faultcode>s:Client</faultcode>\n      <faultstring>UPnPError</faultstring>\n"
        "      <detail>\n        <UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">\n"
        "          <errorCode>718</errorCode>\n          <errorDescription>Invalid &lt;InstanceID&gt;"
        "</errorDescription>\n        </UPnPError>\n      </detail>\n    </s:Fault>" +
        kEnvClose;
    // A fault has no XML declaration; an action whose errorCode is set writes
    // the fault instead of its response.
    Fixture f(kCd, "Browse", {{"Result", "out", "x"}});
    f.action->SetError(718, "Invalid <InstanceID>");
    EXPECT_EQ(ResponseText(*f.action), fault718);

    std::unique_ptr<UMemoryStream> stream(UMemoryStream::New(0));
    // The fault writer also works without an action, from a code and a description. An empty
    // description still gives its element, as a single tag.
    ASSERT_EQ(Action::FormatSoapFault(401, "", stream.get()), 0);
    EXPECT_NE(StreamText(stream.get()).find("<errorCode>401</errorCode>\n          <errorDescription/>"),
              std::string::npos);

    // A description without a code is not a fault.
    Fixture ok(kCd, "Browse", {{"Result", "out", "x"}});
    ok.action->SetError(0, "ignored");
    EXPECT_EQ(ResponseText(*ok.action).find("Fault"), std::string::npos);
}

TEST(SoapWrite, RequestReplacesCallersStream)
{
    // The pointer passed in already names a stream with content; the request must not be appended
    // to it.
    Fixture f(kCd, "Browse", {{"ObjectID", "in", "0"}});
    UMemoryStream *stream = UMemoryStream::NewCopy("old", 3);
    ASSERT_EQ(f.action->FormatSoapRequest(&stream), 0);
    // rfind with position 0 can match at the very start alone, so the result 0 proves that nothing
    // of the old content stands in front of the declaration.
    EXPECT_EQ(StreamText(stream).rfind(kDecl, 0), 0u);
    // The call may have changed the pointer, so what is deleted is whatever the variable names
    // now.
    delete stream;
}

// ------------------------------------------------------ reading answers

std::string
Envelope(const std::string &body,
         const std::string &style = " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"")
{
    // Written by hand rather than with the action's writer, so the readers are tested apart from
    // it. The style is inserted right behind an attribute, so it has to begin with a space; an
    // empty one gives an envelope without encodingStyle.
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"" +
           style + "><s:Body>" + body + "</s:Body></s:Envelope>";
}

// The detail is given with its own <detail> tags, so an empty string leaves the whole element out
// and not just its content.
std::string FaultBody(const std::string &detail)
{
    return "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>" + detail +
           "</s:Fault>";
}

// resultIn is the result of the exchange before reading and resultOut what the reader makes of it.
// hasBody set to false passes a null stream, which is a different case from a stream of zero
// bytes.
struct AnswerCase {
    const char *name;
    bool hasBody;
    std::string body;
    int32_t resultIn;
    int32_t resultOut;
    std::string source;      // value of the Source argument afterwards
    uint32_t errorCode;      // action's error code afterwards
    uint32_t httpStatus = 0; // failing HTTP status the invoke task recorded first
};

// Both out arguments start as old, so a case that expects old proves that the reader did not write
// the argument. A failure without a usable UPnP code is -10200; a fault that has one gives that
// code as the result.
TEST(SoapRead, ActionAnswers)
{
    const std::string ok =
        "<u:GetProtocolInfoResponse xmlns:u=\"" + std::string(kCm) +
        "\"><Source>http-get:*:image/png:*</Source><Sink></Sink></u:GetProtocolInfoResponse>";
    const std::string errorDetail =
        "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>718</errorCode>"
        "<errorDescription>Conflict</errorDescription></UPnPError></detail>";
    // A fault with errorCode 718 gives 718 both as result and as the action's error code. One
    // whose UPnPError has no code, or the code 0, gives 501 in both places, so a fault cannot pass
    // for success. One without any detail gives -10200 and leaves the action's code at 0. An
    // exchange that had already failed keeps its result, and even a well-formed response behind it
    // is not read.
    const std::vector<AnswerCase> cases = {
        {"response_sets_out_args", true, Envelope(ok), 0, 0, "http-get:*:image/png:*", 0},
        {"response_name_case_ignored", true,
         Envelope("<u:getprotocolinforesponse xmlns:u=\"" + std::string(kCm) +
                  "\"><Source>a</Source></u:getprotocolinforesponse>"),
         0, 0, "a", 0},
        {"other_version_of_service_type_accepted", true,
         Envelope("<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:2\">"
                  "<Source>b</Source></u:GetProtocolInfoResponse>"),
         0, 0, "b", 0},
        {"namespace_without_version_accepted", true,
         Envelope("<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager\">"
                  "<Source>c</Source></u:GetProtocolInfoResponse>"),
         0, 0, "c", 0},
        // A 200 whose Body holds neither the action's response nor a fault
        // is no success with empty values.
        {"other_service_fails_args_kept", true,
         Envelope("<u:GetProtocolInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                  "<Source>d</Source></u:GetProtocolInfoResponse>"),
         0, -10200, "old", 0},
        {"truncated_response_name_fails", true,
         Envelope("<u:GetProtocolInfoResp xmlns:u=\"" + std::string(kCm) +
                  "\"><Source>e</Source></u:GetProtocolInfoResp>"),
         0, -10200, "old", 0},
        {"empty_soap_body_fails", true, Envelope(""), 0, -10200, "old", 0},
        {"envelope_without_body_fails", true,
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Header/></s:Envelope>",
         0, -10200, "old", 0},
        // Lenient renderers: an envelope without encodingStyle is not read but
        // does not fail the action either.
        {"missing_encoding_style_not_read", true, Envelope(ok, ""), 0, 0, "old", 0},
        {"body_missing_fails", false, "", 0, -10200, "old", 0},
        {"body_not_xml_fails", true, "HTTP/1.1 garbage <<<", 0, -10200, "old", 0},
        {"empty_body_fails", true, "", 0, -10200, "old", 0},
        {"fault_gives_upnp_code", true, Envelope(FaultBody(errorDetail)), 0, 718, "old", 718},
        {"fault_without_detail_fails", true, Envelope(FaultBody("")), 0, -10200, "old", 0},
        {"fault_without_code_gives_501", true,
         Envelope(FaultBody("<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"/></detail>")), 0,
         501, "old", 501},
        {"fault_code_zero_is_still_failure", true,
         Envelope(FaultBody(
             "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>0</errorCode>"
             "</UPnPError></detail>")),
         0, 501, "old", 501},
        {"failed_exchange_not_read", true, Envelope(ok), -10200, -10200, "old", 0},
        // HTTP 500 (recorded as error 500) with an answer that is no fault.
        {"http_failure_without_fault_stays_failure", true, Envelope(ok, ""), 0, 500, "old", 500, 500},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(kCm, "GetProtocolInfo", {{"Source", "out", "old"}, {"Sink", "out", "old"}});
        std::unique_ptr<UMemoryStream> body(
            UMemoryStream::NewCopy(c.body.data(), static_cast<int32_t>(c.body.size())));
        // The status has to be set before the reading. In the last case the envelope lacks
        // encodingStyle and is not read, which alone would leave the result at 0; the recorded 500
        // turns it into 500.
        if (c.httpStatus)
            f.action->SetError(c.httpStatus, "Internal Server Error");
        // The reader changes the result through a reference, so each case works on its own copy.
        int32_t result = c.resultIn;
        SoapReader::ReadActionResponse(*f.action, c.hasBody ? body.get() : nullptr, result);
        EXPECT_EQ(result, c.resultOut);
        UString source;
        f.action->GetArgumentValue("Source", source);
        // Source is checked after failures too, to show that a failed reading leaves the earlier
        // value in place.
        EXPECT_EQ(S(source), c.source);
        EXPECT_EQ(f.action->GetErrorCode(), c.errorCode);
    }
}

TEST(SoapRead, FaultDescriptionAndUnknownArgument)
{
    // The first half checks that the description of the fault reaches the action together with its
    // code.
    Fixture f(kCm, "GetProtocolInfo", {{"Source", "out", "old"}});
    std::string body = Envelope(FaultBody("<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                                          "<errorCode>402</errorCode><errorDescription>Invalid Args"
                                          "</errorDescription></UPnPError></detail>"));
    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(body.data(), static_cast<int32_t>(body.size())));
    int32_t result = 0;
    SoapReader::ReadActionResponse(*f.action, in.get(), result);
    EXPECT_EQ(result, 402);
    EXPECT_EQ(S(f.action->GetErrorDescription()), "Invalid Args");

    // An element that names no argument (case counts) fails the reading,
    // which the invoke task sees; the listener hears the exchange's result.
    Fixture g(kCm, "GetProtocolInfo", {{"Source", "out", "old"}});
    body = Envelope("<u:GetProtocolInfoResponse xmlns:u=\"" + std::string(kCm) +
                    "\"><source>x</source></u:GetProtocolInfoResponse>");
    // The first stream has been read, so the second body gets a new one; reset frees the old.
    in.reset(UMemoryStream::NewCopy(body.data(), static_cast<int32_t>(body.size())));
    // The first half left 402 here, and the reader takes this value as the outcome of the
    // exchange, so it has to go back to 0.
    result = 0;
    // The two outcomes are separate: the return value reports the failed reading, while the result
    // passed by reference stays at 0.
    EXPECT_EQ(SoapReader::ReadActionResponse(*g.action, in.get(), result), -10200);
    EXPECT_EQ(result, 0);
}

TEST(SoapRead, WrittenResponseReadsBackWithEscapedValues)
{
    // Holds markup, both kinds of quotes, a tab and an entity that is already escaped. The &amp;
    // travels as &amp;amp; and must come back as &amp;, so the value has to be escaped once and
    // unescaped once, no more.
    const char *value = "<DIDL-Lite xmlns=\"x\"><item id='1'>&amp;\t</item></DIDL-Lite>";
    Fixture hosted(kCd, "Browse", {{"Result", "out", value}, {"TotalMatches", "out", ""}});
    std::unique_ptr<UMemoryStream> text(UMemoryStream::New(0));
    ASSERT_EQ(hosted.action->FormatSoapResponse(text.get()), 0);

    // The receiving arguments start as old, so the empty TotalMatches must really be written as
    // empty and not skipped.
    Fixture cp(kCd, "Browse", {{"Result", "out", "old"}, {"TotalMatches", "out", "old"}});
    int32_t result = 0;
    // Puts the read position at the start, where the reader has to begin.
    text->SeekRead(0);
    EXPECT_EQ(SoapReader::ReadActionResponse(*cp.action, text.get(), result), 0);
    EXPECT_EQ(result, 0);
    UString got;
    cp.action->GetArgumentValue("Result", got);
    EXPECT_EQ(S(got), value);
    cp.action->GetArgumentValue("TotalMatches", got);
    EXPECT_EQ(S(got), "");
}

// ----------------------------------------------------- reading requests

TEST(SoapRead, SoapActionHeader)
{
    // The name is what follows the first #, without the quotes round the header, so "urn:x#a#b"
    // gives a#b. A header that ends with the # gives an empty name and still succeeds.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"\"urn:schemas-upnp-org:service:AVTransport:1#Play\"", "Play"},
        {"urn:schemas-upnp-org:service:AVTransport:1#Play", "Play"},
        {"\"urn:x#a#b\"", "a#b"},
        {"\"urn:x#\"", ""},
    };
    for (const auto &c : cases) {
        UString name;
        EXPECT_EQ(SoapReader::ParseSoapActionHeader(c.first, name), 0) << c.first;
        EXPECT_EQ(S(name), c.second) << c.first;
    }
    UString name;
    // Without a # there is no name to find, and a null header, as when the request has none, fails
    // in the same way.
    EXPECT_EQ(SoapReader::ParseSoapActionHeader("urn:x", name), -10200);
    EXPECT_EQ(SoapReader::ParseSoapActionHeader(nullptr, name), -10200);
}

// fill is compared when check is 0; in the refused rows its 0 has no meaning, because
// FillActionFromRequest is not called for them.
struct RequestCase {
    const char *name;
    std::string text;
    int32_t check; // CheckRequestEnvelope
    int32_t fill;  // FillActionFromRequest
    std::string objectId;
};

TEST(SoapRead, HostedRequests)
{
    // Starts with a space because it is put straight behind the element's name.
    const std::string cdNs = " xmlns:u=\"" + std::string(kCd) + "\"";
    // In container_id_sets_object_id the action has no argument named ContainerID, yet the value 7
    // arrives in ObjectID. The names of arguments count with their case, while the action's name
    // does not: browse is accepted and objectid is refused.
    const std::vector<RequestCase> cases = {
        {"browse",
         Envelope("<u:Browse" + cdNs + "><ObjectID>64</ObjectID><BrowseFlag>x</BrowseFlag></u:Browse>"), 0, 0,
         "64"},
        {"container_id_sets_object_id",
         Envelope("<u:Browse" + cdNs + "><ContainerID>7</ContainerID></u:Browse>"), 0, 0, "7"},
        {"empty_value", Envelope("<u:Browse" + cdNs + "><ObjectID/></u:Browse>"), 0, 0, ""},
        {"unknown_argument_gives_402", Envelope("<u:Browse" + cdNs + "><Bogus>1</Bogus></u:Browse>"), 0,
         -10200, "old"},
        {"argument_case_counts", Envelope("<u:Browse" + cdNs + "><objectid>1</objectid></u:Browse>"), 0,
         -10200, "old"},
        {"action_name_case_ignored", Envelope("<u:browse" + cdNs + "><ObjectID>2</ObjectID></u:browse>"), 0,
         0, "2"},
        {"other_service_refused",
         Envelope("<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"/>"), -10200, 0, "old"},
        {"other_action_refused", Envelope("<u:Search" + cdNs + "/>"), -10200, 0, "old"},
        {"no_encoding_style_refused", Envelope("<u:Browse" + cdNs + "/>", ""), -10200, 0, "old"},
        {"wrong_envelope_namespace_refused",
         "<s:Envelope xmlns:s=\"http://example.com/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<s:Body><u:Browse" +
             cdNs + "/></s:Body></s:Envelope>",
         -10200, 0, "old"},
        {"no_body_refused",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/>",
         -10200, 0, "old"},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        UXmlParser parser(0);
        UXmlElementNode *root = nullptr;
        // Each row is well-formed XML, so a refusal below comes from the check of the envelope and
        // not from the parser. The ASSERT ends the whole test, as the rest needs a root.
        ASSERT_EQ(parser.Parse(c.text.c_str(), &root), 0);
        // Takes over the parsed nodes and frees them at the end of each round, after the last use
        // of element.
        std::unique_ptr<UXmlElementNode> tree(root);
        Fixture f(kCd, "Browse", {{"ObjectID", "in", "old"}, {"BrowseFlag", "in", ""}});
        const UXmlElementNode *element = nullptr;
        // This step finds the action's element and compares names and service type; the arguments
        // are first read by the call that follows.
        EXPECT_EQ(SoapReader::CheckRequestEnvelope(root, "Browse", f.service->GetServiceType(), &element),
                  c.check);
        if (c.check == 0) {
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(SoapReader::FillActionFromRequest(*f.action, element), c.fill);
            // A request with an unknown argument returns -10200 but leaves 402 in the action, the
            // UPnP code for invalid arguments.
            EXPECT_EQ(f.action->GetErrorCode(), c.fill == 0 ? 0u : 402u);
        }
        // Checked for refused rows as well, where old shows that the check of the envelope changed
        // no argument.
        UString id;
        f.action->GetArgumentValue("ObjectID", id);
        EXPECT_EQ(S(id), c.objectId);
    }
}

// Sends a request from the writer through the parser and both reading steps, so writer and reader
// are held to the same format.
TEST(SoapRead, WrittenRequestReadsBack)
{
    // The quotes, the ampersand and the less-than sign all need escaping on the way out and have
    // to come back unchanged.
    const char *criteria = "upnp:class derivedfrom \"object.item\" & dc:title contains '<'";
    Fixture cp(kCd, "Search", {{"ContainerID", "in", "0"}, {"SearchCriteria", "in", criteria}});
    std::string text = RequestText(*cp.action);

    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    ASSERT_EQ(parser.Parse(text.c_str(), &root), 0);
    std::unique_ptr<UXmlElementNode> tree(root);
    // The hosted action starts with empty values, so the criteria found at the end can only have
    // come from the text.
    Fixture hosted(kCd, "Search", {{"ContainerID", "in", ""}, {"SearchCriteria", "in", ""}});
    const UXmlElementNode *element = nullptr;
    // An ASSERT, because element is set by this call and the next one reads from it.
    ASSERT_EQ(SoapReader::CheckRequestEnvelope(root, "Search", hosted.service->GetServiceType(), &element),
              0);
    ASSERT_EQ(SoapReader::FillActionFromRequest(*hosted.action, element), 0);
    UString got;
    hosted.action->GetArgumentValue("SearchCriteria", got);
    EXPECT_EQ(S(got), criteria);
}

} // namespace

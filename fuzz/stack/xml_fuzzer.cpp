// Feeds arbitrary bytes to the XML reader. Whatever it accepts, the writer
// must turn into text that reads back; from there on, reading and writing
// must be stable. (The first pass may still change the tree: the writer drops
// control characters that XML forbids, which can leave text that is only
// whitespace, and the reader drops that.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "baseutility/uxmlserializer.h"

namespace
{

// Without indentation, so that mixed content keeps its text as it was.
std::string Serialized(const UXmlElementNode *root)
{
    UMemoryStream *stream = UMemoryStream::New(0);
    if (!stream)
        abort();
    UXmlSerializer writer(stream, 0, 1);
    writer.Serialize(root);
    std::string out(reinterpret_cast<const char *>(stream->GetBuffer().GetData()),
                    static_cast<size_t>(stream->GetBuffer().GetSize()));
    delete stream;
    return out;
}

void Touch(const UXmlElementNode *e)
{
    e->FindChild("item", "*", 1);
    e->FindChild("item", nullptr, 0);
    e->FindAttribute("id", "urn:x");
    e->GetNamespaceUri();
    UString text;
    UXmlHelper::GetChildNodeText(e, "title", text, "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    UXmlElementNode *root = nullptr;
    {
        UXmlParser parser;
        if (parser.Parse(text.c_str(), &root) != 0)
            root = nullptr;
    }
    if (root) {
        Touch(root);
        UString indented;
        UXmlHelper::Serialize(root, indented);
        std::string first = Serialized(root);
        delete root;
        std::string second;
        for (std::string *text : {&first, &second}) {
            UXmlElementNode *again = nullptr;
            UXmlParser parser(0, 64 * 1024 * 1024);
            if (parser.Parse(text->c_str(), &again) != 0 || !again)
                abort();
            std::string written = Serialized(again);
            delete again;
            if (text == &first)
                second = written;
            else if (written != second)
                abort();
        }
    }
    // The stream reader sees the same bytes in 256-byte pieces.
    UMemoryStream *stream = UMemoryStream::NewCopy(data, static_cast<int32_t>(size));
    if (stream) {
        UXmlParser parser(1);
        UXmlElementNode *streamed = nullptr;
        if (parser.ParseStream(stream, &streamed) == 0)
            delete streamed;
        delete stream;
    }
    return 0;
}

// Feeds arbitrary bytes to the request assembler in pieces whose size the
// first input byte picks, the way the listener does: the bytes held grow,
// a complete request is taken and the bytes behind it start the next one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "baseutility/uhttpmessage.h"
#include "baseutility/ustream.h"
#include "upnp/httpserver/httprequestassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t step = 1 + data[0] % 64;
    ++data;
    --size;
    HttpRequestAssembler assembler;
    std::vector<uint8_t> held;
    size_t given = 0;
    while (given < size || !held.empty()) {
        size_t n = size - given < step ? size - given : step;
        held.insert(held.end(), data + given, data + given + n);
        given += n;
        int32_t rc = assembler.Feed(held.data(), static_cast<int32_t>(held.size()));
        if (rc == HttpRequestAssembler::kComplete) {
            std::unique_ptr<UHttpRequest> request(assembler.TakeRequest());
            if (!request)
                std::abort();
            int32_t used = assembler.GetConsumed();
            if (used <= 0 || static_cast<size_t>(used) > held.size())
                std::abort();
            if (UHttpEntity *entity = request->GetEntity()) {
                UInputStream *body = entity->GetContentStream();
                char piece[4096];
                int32_t got = 0;
                uint64_t total = 0;
                while (body && body->Read(piece, sizeof piece, &got) == 0 && got > 0)
                    total += static_cast<uint64_t>(got);
                if (total > static_cast<uint64_t>(HttpRequestAssembler::kMaxBodyBytes))
                    std::abort();
            }
            held.erase(held.begin(), held.begin() + used);
            assembler.Reset();
            continue;
        }
        if (rc != HttpRequestAssembler::kIncomplete)
            break; // refused: the listener answers and closes
        if (given >= size)
            break;
    }
    return 0;
}

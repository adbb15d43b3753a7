// Request assembly as the listener drives it: the bytes held grow by one
// receive at a time and the whole of them is offered again after each. The
// work must stay linear in the request size, so bytes per second stay flat
// from the smallest size to the largest (a decoder restarting from the first
// chunk on every receive would fall with the size instead).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "baseutility/uhttpmessage.h"
#include "upnp/httpserver/httprequestassembler.h"

namespace
{

constexpr size_t kReceive = 8192;

std::string ChunkedRequest(size_t bodyBytes)
{
    std::string wire = "POST /upload HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(1024, 'c');
    char size[16];
    for (size_t done = 0; done < bodyBytes; done += chunk.size()) {
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        wire += size;
        wire += chunk;
        wire += "\r\n";
    }
    return wire + "0\r\n\r\n";
}

std::string LengthRequest(size_t bodyBytes)
{
    return "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" +
           std::string(bodyBytes, 'b');
}

// A head of many header lines, close to the 16 KiB cap, arriving in small
// receives.
std::string LongHead(size_t headBytes)
{
    std::string wire = "GET /description.xml HTTP/1.1\r\nHost: h\r\n";
    while (wire.size() + 40 < headBytes)
        wire += "X-Filler: 0123456789012345678901234\r\n";
    return wire + "\r\n";
}

void Assemble(benchmark::State &state, const std::string &wire, size_t receive)
{
    for (auto _ : state) {
        HttpRequestAssembler assembler;
        int32_t rc = HttpRequestAssembler::kIncomplete;
        for (size_t held = 0; held < wire.size() && rc == HttpRequestAssembler::kIncomplete;) {
            held = held + receive < wire.size() ? held + receive : wire.size();
            rc = assembler.Feed(reinterpret_cast<const uint8_t *>(wire.data()), static_cast<int32_t>(held));
        }
        if (rc != HttpRequestAssembler::kComplete) {
            state.SkipWithError("request not assembled");
            return;
        }
        std::unique_ptr<UHttpRequest> request(assembler.TakeRequest());
        benchmark::DoNotOptimize(request.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

void BM_ChunkedBody(benchmark::State &state)
{
    Assemble(state, ChunkedRequest(static_cast<size_t>(state.range(0))), kReceive);
}

void BM_LengthBody(benchmark::State &state)
{
    Assemble(state, LengthRequest(static_cast<size_t>(state.range(0))), kReceive);
}

void BM_HeadInSmallReceives(benchmark::State &state)
{
    Assemble(state, LongHead(static_cast<size_t>(state.range(0))), 64);
}

BENCHMARK(BM_ChunkedBody)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LengthBody)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadInSmallReceives)
    ->Arg(1 << 10)
    ->Arg(4 << 10)
    ->Arg((16 << 10) - 64)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

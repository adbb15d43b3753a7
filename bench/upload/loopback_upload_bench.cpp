// Throughput of one POST of a 100 MiB file to a sink on loopback that reads
// as fast as it can: the transfer as it runs (pieces for as long as the
// connection takes them within a run) against one piece per 50 ms run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../benchfiles.h"
#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"
#include "upload/uploaderbase.h"
#include "upload/uploaderpost.h"

namespace
{

// Also picks the file's name through FilePath, so making, posting and removing it must all use
// this value.
constexpr uint64_t kFileMiB = 100;

// Answers 100, swallows Content-Length bytes, answers 201.
class Sink
{
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect before Serve reaches
    // accept.
    Sink()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~Sink()
    {
        // Serve handles one connection and then ends. Without a connection it stays in accept and
        // this join never returns, so every Sink needs one client.
        thread.join();
        ::close(fd);
    }
    uint16_t port = 0;

private:
    void Serve()
    {
        const int c = ::accept(fd, nullptr, nullptr);
        std::string head;
        char buffer[1 << 16];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t r = ::recv(c, buffer, sizeof buffer, 0);
            if (r <= 0)
                break;
            head.append(buffer, static_cast<size_t>(r));
        }
        const size_t at = head.find("\r\n\r\n");
        // The last recv of the head may already hold body bytes, which must count. With 300 bytes
        // read and the blank line at 250, 300 - 250 - 4 = 46 have arrived.
        uint64_t got = at == std::string::npos ? 0 : head.size() - at - 4;
        // Header names may come in any case. Lowering keeps the length, so a position found in
        // lower also fits head; 15 is the length of "content-length:", and strtoull skips the
        // space after it.
        std::string lower = head;
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t length = lower.find("content-length:");
        const uint64_t want =
            length == std::string::npos ? 0 : std::strtoull(head.c_str() + length + 15, nullptr, 10);
        const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(c, cont, sizeof cont - 1, MSG_NOSIGNAL);
        while (got < want) {
            const ssize_t r = ::recv(c, buffer, sizeof buffer, 0);
            if (r <= 0)
                break;
            got += static_cast<uint64_t>(r);
        }
        const char done[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
        ::send(c, done, sizeof done - 1, MSG_NOSIGNAL);
        ::close(c);
    }
    int fd = -1;
    std::thread thread;
};

// heard starts at 1, meaning no result yet; 0 is success. It is atomic because the benchmark's
// thread polls it while the upload reports from elsewhere.
class Owner : public CUploaderBase
{
public:
    int32_t ProcessResponse(int32_t result, UHttpRequest *, UHttpResponse *, CUploaderBase *) override
    {
        heard = result;
        return 0;
    }
    std::atomic<int32_t> heard{1};
};

void BM_LoopbackUpload(benchmark::State &state)
{
    const uint32_t budget = static_cast<uint32_t>(state.range(0));
    velto::bench::MakeFile(kFileMiB);
    for (auto _ : state) {
        // Made anew each iteration, since a Sink serves a single connection.
        Sink sink;
        Owner owner;
        const std::string url = "http://127.0.0.1:" + std::to_string(sink.port) + "/upload";
        CUploaderPost *post = CUploaderPost::New(url.c_str(), velto::bench::FilePath(kFileMiB).c_str(),
                                                 "*:*:video/mpeg:*", &owner);
        post->SetRunBudget(budget);
        const auto start = std::chrono::steady_clock::now();
        post->Start(nullptr, nullptr, 20);
        // The end is noticed up to about 2 ms late, little beside the transfer of 100 MiB.
        while (owner.heard == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With UseManualTime only this figure is reported; making the file and deleting the
        // uploader stay out of it.
        state.SetIterationTime(seconds);
        if (owner.heard != 0)
            state.SkipWithError("the POST failed");
        // The uploader is deleted under the stack's global lock. The guard is the last object
        // declared, so it is released before Owner and Sink go, and Sink's join does not run under
        // the lock.
        DlanAutoMutex global(&g_pStackLock);
        delete post;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileMiB * velto::bench::kMiB));
}
// Argument: the body's time budget per run in ms (0: one piece a run).
BENCHMARK(BM_LoopbackUpload)
    ->Arg(0)
    ->Arg(CUploaderPost::kRunBudgetMs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char dir[] = "/tmp/velto-upload-bench-XXXXXX";
    velto::bench::g_dir = ::mkdtemp(dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(velto::bench::FilePath(kFileMiB).c_str());
    ::rmdir(velto::bench::g_dir.c_str());
    return 0;
}

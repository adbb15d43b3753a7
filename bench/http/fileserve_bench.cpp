// File serving through the listener with the threaded response sender, the
// way the file server runs it, against nginx with sendfile on another
// loopback port. Counters: bytes per second over all clients; the server's
// CPU seconds per GiB served (this process for the listener, nginx's worker
// for nginx), steadier than throughput on a busy machine; and for the
// listener the peak resident memory of this process while it serves, which
// must not grow with the file size (the body is streamed, never buffered).
//
// Needs curl and nginx; each is started by the benchmark and stopped at its
// end, and only loopback addresses are used.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baseutility/ufilestream.h"
#include "baseutility/uhttpmessage.h"
#include "platform_dependence/posix/mfile.h"
#include "../benchfiles.h"
#include "timer/threadtimer.h"
#include "upnp/httpserver/httpeventlistenertask.h"

namespace
{

using namespace velto::bench;

// Answers every path "/fileN.bin" with that file as a stream.
class FileHandler : public MHttpEventListener
{
public:
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *, UHttpResponse **response,
                               Bundle *) override
    {
        std::string path =
            g_dir + (request->GetUrl().GetPath().c_str() ? request->GetUrl().GetPath().c_str() : "");
        UFileStream *stream = UFileStream::Open(path.c_str(), MFILE_MODE_READ);
        if (!stream) {
            *response = UHttpResponse::New(404, "Not Found", "HTTP/1.1");
            return 0;
        }
        uint64_t size = 0;
        stream->GetSize(&size);
        *response = UHttpResponse::New(200, "OK", "HTTP/1.1");
        auto *entity = new UHttpEntity();
        entity->SetContentStream(stream);
        entity->SetContentLength(size);
        entity->SetContentType("application/octet-stream");
        (*response)->SetEntity(entity);
        return 0;
    }
};

class Servers
{
public:
    Servers()
    {
        listener = new HttpEventListenerTask(&handler, 0);
        listener->SetThreadedSender(1);
        listener->Start(nullptr, nullptr, 10);
        StartNginx();
    }
    ~Servers()
    {
        if (nginxPid > 0) {
            ::kill(nginxPid, SIGQUIT);
            ::waitpid(nginxPid, nullptr, 0);
        }
        DlanAutoMutex guard(&g_pStackLock);
        delete listener;
    }

    void StartNginx()
    {
        nginxPort = FreePort();
        std::string prefix = g_dir + "/nginx";
        ::mkdir(prefix.c_str(), 0700);
        ::mkdir((prefix + "/logs").c_str(), 0700);
        std::string conf = prefix + "/nginx.conf";
        std::ofstream out(conf);
        out << "user root;\nworker_processes 1;\ndaemon off;\npid " << prefix << "/nginx.pid;\n"
            << "error_log " << prefix << "/logs/error.log;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix << "/proxy;\n"
            << "  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n"
            << "  scgi_temp_path " << prefix << "/scgi;\n"
            << "  server { listen 127.0.0.1:" << nginxPort << "; root " << g_dir << "; }\n}\n";
        out.close();
        nginxPid = ::fork();
        if (nginxPid == 0) {
            ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(),
                     static_cast<char *>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    int VeltoPort() { return listener->GetPort(); }

    FileHandler handler;
    HttpEventListenerTask *listener = nullptr;
    pid_t nginxPid = -1;
    int nginxPort = 0;
};

Servers *g_servers = nullptr;

// Fetches the file with `clients` concurrent curl processes; true when all
// got every byte.
bool Fetch(int port, uint64_t mib, int clients)
{
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file" + std::to_string(mib) + ".bin";
    std::string command;
    for (int i = 0; i < clients; ++i)
        command += "curl -s -o /dev/null -w '%{size_download}\\n' " + url + " & ";
    command += "wait";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[64];
    int complete = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::strtoull(line, nullptr, 10) == mib * kMiB)
            ++complete;
    }
    ::pclose(pipe);
    return complete == clients;
}

void Serve(benchmark::State &state, bool velto)
{
    uint64_t mib = static_cast<uint64_t>(state.range(0));
    int clients = static_cast<int>(state.range(1));
    MakeFile(mib);
    int port = velto ? g_servers->VeltoPort() : g_servers->nginxPort;
    long before = ResidentKiB();
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            long now = ResidentKiB();
            if (now > peak.load())
                peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    bool ok = true;
    auto cpu = [&] { return velto ? OwnCpuSeconds() : ChildrenCpuSeconds(g_servers->nginxPid); };
    double cpuBefore = cpu();
    int32_t stepsBefore = g_servers->listener->GetStepCount();
    int32_t blockedBefore = g_servers->listener->GetBlockedCount();
    for (auto _ : state)
        ok = Fetch(port, mib, clients) && ok;
    double gib = static_cast<double>(state.iterations() * mib * static_cast<uint64_t>(clients)) / 1024.0;
    state.counters["server_cpu_s_per_GiB"] = (cpu() - cpuBefore) / gib;
    if (velto) {
        // Send steps and steps refused for a full socket, per MiB served.
        state.counters["steps_per_MiB"] =
            (g_servers->listener->GetStepCount() - stepsBefore) / (gib * 1024.0);
        state.counters["blocked_per_MiB"] =
            (g_servers->listener->GetBlockedCount() - blockedBefore) / (gib * 1024.0);
    }
    sampling.store(false);
    sampler.join();
    if (!ok)
        state.SkipWithError("a client did not get the whole file");
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * mib * kMiB * static_cast<uint64_t>(clients)));
    if (velto)
        state.counters["rss_growth_MiB"] = static_cast<double>(peak.load() - before) / 1024.0;
}

void BM_Velto(benchmark::State &state)
{
    Serve(state, true);
}
void BM_Nginx(benchmark::State &state)
{
    Serve(state, false);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int clients : {1, 4})
        for (int mib : {64, 1024})
            b->Args({mib, clients});
    b->ArgNames({"MiB", "clients"})->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Velto)->Apply(Sizes);
BENCHMARK(BM_Nginx)->Apply(Sizes);

} // namespace

int main(int argc, char **argv)
{
    char pattern[] = "/tmp/velto-httpbench-XXXXXX";
    const char *dir = ::mkdtemp(pattern);
    if (!dir)
        return 1;
    g_dir = dir;
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    g_servers = new Servers();
    benchmark::RunSpecifiedBenchmarks();
    delete g_servers;
    benchmark::Shutdown();
    std::string cleanup = "rm -rf '" + g_dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

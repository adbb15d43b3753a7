// The file server itself against nginx (sendfile) on the same file, over
// loopback, to 1 and 4 concurrent curl clients. The file server takes each
// request through its share check, DLNA headers and range handling, then
// streams the file from its response-sender thread. Counters: bytes per
// second over all clients, the server's CPU seconds per GiB (this process
// for the file server, nginx's worker for nginx), and for the file server
// the growth of resident memory while it serves, which must stay flat in the
// file size.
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

#include "../benchfiles.h"
#include "timer/threadtimer.h"
#include "upnp/httpmediaserver.h"

namespace
{

using namespace velto::bench;

class Servers
{
public:
    Servers()
    {
        server = HttpMediaServer::Create("127.0.0.1", nullptr, 0);
        if (!server || server->Start() != 0)
            std::abort();
        StartNginx();
    }
    ~Servers()
    {
        if (nginxPid > 0) {
            ::kill(nginxPid, SIGQUIT);
            ::waitpid(nginxPid, nullptr, 0);
        }
        server->Stop();
        delete server;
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

    // The URL of a file as the host has the stack make it.
    std::string UrlOf(const std::string &path)
    {
        UString local, url;
        local.Construct(path.c_str());
        server->LocalPathToUrl(local, url, 1);
        return url.c_str();
    }

    HttpMediaServer *server = nullptr;
    pid_t nginxPid = -1;
    int nginxPort = 0;
};

Servers *g_servers = nullptr;

// Fetches the file with `clients` concurrent curl processes; true when all
// got every byte.
bool Fetch(const std::string &url, uint64_t mib, int clients)
{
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
    std::string url = velto ? g_servers->UrlOf(FilePath(mib))
                            : "http://127.0.0.1:" + std::to_string(g_servers->nginxPort) + "/file" +
                                  std::to_string(mib) + ".bin";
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
    for (auto _ : state)
        ok = Fetch(url, mib, clients) && ok;
    double gib = static_cast<double>(state.iterations() * mib * static_cast<uint64_t>(clients)) / 1024.0;
    state.counters["server_cpu_s_per_GiB"] = (cpu() - cpuBefore) / gib;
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
    char pattern[] = "/tmp/velto-fileserverbench-XXXXXX";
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

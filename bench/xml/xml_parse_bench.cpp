// Parses one generated DIDL-Lite page of 200,000 items (about 80 MB) with the
// stack's reader into its document model, with expat (SAX, handlers that do
// nothing) and with libxml2 (xmlReadMemory into its tree).
//
// Two throughputs per parser: "cold", the first parse in a fresh child
// process, where every page of the tree is new to the process (on virtual
// machines first touches of memory can cost more than the parsing itself),
// and "warm", the timed benchmarks, which parse once before they start timing
// so that the heap already holds the pages a tree needs. Peak memory comes
// from the same child runs: the child's peak resident size above that of a
// child that only reads the page.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "baseutility/uxml.h"

namespace
{

constexpr int kItems = 200000;

const std::string &Document()
{
    static const std::string doc = [] {
        std::string d;
        d.reserve(82u * 1024 * 1024);
        d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
             "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">\n";
        char item[1024];
        for (int i = 0; i < kItems; ++i) {
            int n = std::snprintf(
                item, sizeof item,
                "<item id=\"64$1$%d\" parentID=\"64$1\" restricted=\"1\">"
                "<dc:title>Photo %06d &amp; friends</dc:title><dc:date>2025-08-14T19:02:11</dc:date>"
                "<upnp:class>object.item.imageItem.photo</upnp:class>"
                "<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_OP=01\" "
                "size=\"%d\" resolution=\"4000x3000\">"
                "http://192.168.1.10:25554/2f686f6d652f70686f746f73%06d.jpg?mode=1&amp;presenter=0</res>"
                "</item>\n",
                i, i, 3145728 + i, i);
            d.append(item, static_cast<size_t>(n));
        }
        d += "</DIDL-Lite>\n";
        return d;
    }();
    return doc;
}

UXmlElementNode *ParseOurs(const std::string &doc)
{
    UXmlParser parser(0, static_cast<int64_t>(doc.size()));
    UXmlElementNode *root = nullptr;
    if (parser.Parse(doc.c_str(), &root) != 0 || !root) {
        std::fprintf(stderr, "the stack's reader failed\n");
        std::exit(1);
    }
    return root;
}

void NoStart(void *, const XML_Char *, const XML_Char **) {}
void NoEnd(void *, const XML_Char *) {}
void NoText(void *, const XML_Char *, int) {}

void ParseExpat(const std::string &doc)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, NoStart, NoEnd);
    XML_SetCharacterDataHandler(p, NoText);
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
        std::fprintf(stderr, "expat failed: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
        std::exit(1);
    }
    XML_ParserFree(p);
}

xmlDocPtr ParseLibxml2(const std::string &doc)
{
    xmlDocPtr d =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "didl.xml", nullptr, XML_PARSE_NONET);
    if (!d) {
        std::fprintf(stderr, "libxml2 failed\n");
        std::exit(1);
    }
    return d;
}

void BM_StackReader(benchmark::State &state)
{
    const std::string &doc = Document();
    delete ParseOurs(doc);
    for (auto _ : state) {
        UXmlElementNode *root = ParseOurs(doc);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void BM_ExpatNoOpSax(benchmark::State &state)
{
    const std::string &doc = Document();
    ParseExpat(doc);
    for (auto _ : state)
        ParseExpat(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void BM_Libxml2ReadMemory(benchmark::State &state)
{
    const std::string &doc = Document();
    xmlFreeDoc(ParseLibxml2(doc));
    for (auto _ : state) {
        xmlDocPtr d = ParseLibxml2(doc);
        state.PauseTiming();
        xmlFreeDoc(d);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

BENCHMARK(BM_StackReader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExpatNoOpSax)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct ChildRun {
    long peakKiB = -1;
    double seconds = 0;
};

// Runs work() once on the page in a child process: its peak resident size
// (KiB) and how long the work took there (handed back through a pipe).
ChildRun RunInChild(void (*work)(const std::string &))
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto start = std::chrono::steady_clock::now();
        work(Document());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    if (pid > 0 && read(fds[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds)
        run.seconds = 0;
    close(fds[0]);
    int status = 0;
    struct rusage usage {
    };
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

void TouchOnly(const std::string &doc)
{
    unsigned sum = 0;
    for (size_t i = 0; i < doc.size(); i += 4096)
        sum += static_cast<unsigned char>(doc[i]);
    benchmark::DoNotOptimize(sum);
}
void KeepOurs(const std::string &doc)
{
    benchmark::DoNotOptimize(ParseOurs(doc));
}
void KeepLibxml2(const std::string &doc)
{
    benchmark::DoNotOptimize(ParseLibxml2(doc));
}

void ReportChildRuns()
{
    const std::string &doc = Document();
    const double mb = static_cast<double>(doc.size()) / 1e6;
    ChildRun base = RunInChild(TouchOnly);
    ChildRun ours = RunInChild(KeepOurs);
    ChildRun expat = RunInChild(ParseExpat);
    ChildRun libxml2 = RunInChild(KeepLibxml2);
    std::printf("document: %.1f MB, %d items\n", mb, kItems);
    std::printf("cold parse (first in a fresh process), MB/s: stack reader %.1f, expat %.1f, libxml2 %.1f\n",
                mb / ours.seconds, mb / expat.seconds, mb / libxml2.seconds);
    std::printf("peak memory above the page itself (MB): stack reader %.1f, expat %.1f, libxml2 %.1f\n",
                (ours.peakKiB - base.peakKiB) / 1024.0, (expat.peakKiB - base.peakKiB) / 1024.0,
                (libxml2.peakKiB - base.peakKiB) / 1024.0);
    if (libxml2.peakKiB > base.peakKiB)
        std::printf("stack reader / libxml2 peak memory: %.2f\n",
                    static_cast<double>(ours.peakKiB - base.peakKiB) /
                        static_cast<double>(libxml2.peakKiB - base.peakKiB));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    xmlInitParser();
    // "--no_child_runs" leaves out the child runs (for profiling).
    bool peak = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no_child_runs") {
            peak = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (peak)
        ReportChildRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}

// The projector panel's name poll with 1, 5 and 20 simulated projectors in
// the test LAN, while the panel is hidden: the SOAP requests the projectors
// receive per minute (all of them, and the name questions alone) and the
// program's CPU (all its threads, user + system, as a share of one core).
// Each count is taken twice over the same window: before the panel was ever
// shown (no poll: the agent's and the stack's own traffic) and after it was
// shown and closed (poll running), so the poll's own share is the difference.
//
//   build/bench/projector_namepoll_bench [window seconds, default 60]
#include "appglobals.h"
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrplayercontroller.h"
#include "setting.h"
#include "utilities.h"

#include "../timing.h"
#include "netns.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using velto::test::ProjectorSim;

namespace
{

constexpr int kMostProjectors = 20;
const bool kInLan = velto::test::EnterTestLan(kMostProjectors + 1);

using velto::bench::CpuSeconds;

void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        Run(50);
    }
    return true;
}

struct Counts {
    long all = 0;
    long names = 0;
};

Counts Requests(std::vector<std::unique_ptr<ProjectorSim>> &sims, int n)
{
    Counts c;
    for (int i = 0; i < n; ++i) {
        for (const QJsonValue &v : velto::test::ReceivedRequests(*sims[i])) {
            const QJsonObject r = v.toObject();
            ++c.all;
            if (r.value(QStringLiteral("action")).toString() != QLatin1String("X_VroCommand"))
                continue;
            for (const QJsonValue &a : r.value(QStringLiteral("args")).toArray())
                if (a.toArray().at(0).toString() == QLatin1String("CommandParam") &&
                    a.toArray().at(1).toString().startsWith(QLatin1String("VRO_GET_DMR_NAME")))
                    ++c.names;
        }
    }
    return c;
}

struct Window {
    double allPerMinute = 0;
    double namesPerMinute = 0;
    double cpuShare = 0;
};

Window Measure(std::vector<std::unique_ptr<ProjectorSim>> &sims, int n, int seconds)
{
    const Counts before = Requests(sims, n);
    const double cpu = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Run(seconds * 1000);
    const double cpuUsed = CpuSeconds() - cpu;
    const double minutes = double(wall.elapsed()) / 60000.0;
    const Counts after = Requests(sims, n);
    Window w;
    w.allPerMinute = double(after.all - before.all) / minutes;
    w.namesPerMinute = double(after.names - before.names) / minutes;
    w.cpuShare = cpuUsed / (double(wall.elapsed()) / 1000.0);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan) {
        std::fprintf(stderr, "no test LAN\n");
        return 70;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    shelltest::app();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velto-namepoll-bench";
    std::filesystem::create_directories(dir);

    std::vector<std::unique_ptr<ProjectorSim>> sims;
    std::printf("name poll, panel hidden, window %d s\n", seconds);
    std::printf("%11s | %25s | %25s | %15s\n", "projectors", "SOAP/min, no poll (names)",
                "SOAP/min, poll (names)", "CPU no poll/poll");
    for (int n : {1, 5, kMostProjectors}) {
        while (int(sims.size()) < n) {
            const int host = int(sims.size()) + 2;
            auto sim = std::make_unique<ProjectorSim>();
            if (!sim->Start(host, velto::test::ProjectorUdn(host), {"--name", "Room " + std::to_string(host)},
                            (dir / ("sim" + std::to_string(host) + ".log")).string())) {
                std::fprintf(stderr, "simulator on host %d did not start\n", host);
                return 1;
            }
            sims.push_back(std::move(sim));
        }
        QDir(appDataFolder()).removeRecursively();
        auto hub = std::make_unique<AppModule>();
        if (!hub->init())
            return 1;
        auto panel = std::make_unique<Setting>();
        if (!hub->startDmcAgent())
            return 1;
        if (!RunUntil([&] { return panel->projectorRowCount() == n; }, 120000)) {
            std::fprintf(stderr, "%d of %d projectors listed\n", panel->projectorRowCount(), n);
            return 1;
        }
        Run(2000); // the greetings of discovery settle
        const Window idle = Measure(sims, n, seconds);
        QTimer::singleShot(0, panel.get(), [&] { panel->onClose(); });
        panel->onShow();
        // The window starts at a tick of the poll, so it holds whole rounds.
        const long namesBefore = Requests(sims, n).names;
        if (!RunUntil([&] { return Requests(sims, n).names >= namesBefore + n; }, 20000)) {
            std::fprintf(stderr, "the name poll did not start\n");
            return 1;
        }
        Run(1000);
        const Window polled = Measure(sims, n, seconds);
        std::printf("%11d | %14.1f (%8.1f) | %14.1f (%8.1f) | %6.2f%% / %5.2f%%\n", n, idle.allPerMinute,
                    idle.namesPerMinute, polled.allPerMinute, polled.namesPerMinute, idle.cpuShare * 100.0,
                    polled.cpuShare * 100.0);
        std::fflush(stdout);
        panel.reset();
        hub.reset();
    }
    sims.clear();
    std::filesystem::remove_all(dir);
    return 0;
}

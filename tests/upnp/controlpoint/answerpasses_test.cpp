// How long an action's answer waits once it is in, counted in passes of the
// timer thread, not in milliseconds: the control point on host 1 of the
// test LAN invokes an action at a peer of its own on the LAN address, and
// the peer holds back the answer's last byte until a pass of the timer
// thread sends it. The answer reaches the listener before the next pass
// begins: zero passes in between while the timer thread has nothing else
// to do.
//
// Two timers frame the control point's invoke task in the timer list: one
// made before the action (its callback runs after the task's in every pass,
// and sends the last byte) and one made after it (its callback runs first
// in every pass, and counts the passes). A client that reads only on its
// passes delivers the answer one pass after the byte, always.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"
#include "waitfor.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "timer/mtimer.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/controlpoint/ctrlpointcontrol.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

using velto::test::WaitFor;

constexpr char kAvt[] = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr char kUdn[] = "5e8d2c41-7f0a-4b3e-9c21-000000000031";
constexpr int32_t kListenerId = 31;

constexpr char kScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList><action><name>GetTransportInfo</name><argumentList>
    <argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
    <argument><name>CurrentTransportState</name><direction>out</direction><relatedStateVariable>TransportState</relatedStateVariable></argument>
  </argumentList></action></actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>TransportState</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

std::atomic<int32_t> g_passes{0};
std::atomic<int32_t> g_passesAtLastByte{-1};
// The peer's connection whose last answer byte the next pass sends; -1 when
// there is none to send.
std::atomic<int> g_heldBack{-1};

void CountPass(void *)
{
    ++g_passes;
}

void SendLastByte(void *)
{
    const int fd = g_heldBack.exchange(-1);
    if (fd < 0)
        return;
    g_passesAtLastByte = g_passes.load();
    (void)!write(fd, ">", 1);
}

// Answers each GetTransportInfo on the LAN address with all but the last
// byte, and leaves that to SendLastByte.
class HoldingPeer
{
public:
    HoldingPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, velto::test::TestLanAddress(1).c_str(), &a.sin_addr);
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
        listen(listener, 4);
        thread = std::thread([this] { Serve(); });
    }
    ~HoldingPeer()
    {
        stop = true;
        thread.join();
        close(listener);
        std::lock_guard<std::mutex> guard(mutex);
        for (int fd : connections)
            close(fd);
    }
    int port = 0;

private:
    void Serve()
    {
        const std::string body =
            std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                        "<u:GetTransportInfoResponse xmlns:u=\"") +
            kAvt +
            "\"><CurrentTransportState>PLAYING</CurrentTransportState></u:GetTransportInfoResponse>"
            "</s:Body></s:Envelope>";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        while (!stop) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(mutex);
                connections.push_back(c);
            }
            std::string request;
            char buffer[4096];
            while (request.find("</s:Envelope>") == std::string::npos) {
                pollfd q = {c, POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0)
                    break;
                const ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Everything but the closing '>' of the envelope.
            (void)!write(c, answer.data(), answer.size() - 1);
            g_heldBack = c;
        }
    }

    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<int> connections;
};

class Listener : public MCtrlPointListener
{
public:
    int32_t OnActionResponse(int32_t result, Action *action, int32_t, uint32_t) override
    {
        UString state;
        action->GetArgumentValue("CurrentTransportState", state);
        passesAtAnswer = g_passes.load();
        this->result = result;
        this->state = state.c_str() ? state.c_str() : "";
        answered = true;
        return 0;
    }
    std::atomic<int32_t> passesAtAnswer{-1};
    std::atomic<bool> answered{false};
    int32_t result = -1;
    std::string state;
};

MTimerHandle NewPassTimer(MTimerCallback callback)
{
    MTimerHandle timer = nullptr;
    EXPECT_EQ(MTimerCreate(&timer), 0);
    EXPECT_EQ(MTimerSet(timer, kTimerTickMs, 1, callback, nullptr), 0);
    return timer;
}

TEST(AnswerPasses, AnActionAnswerWaitsForNoPassOnceItsLastByteIsIn)
{
    ASSERT_TRUE(kInLan);
    HoldingPeer peer;
    UTaskManager manager;
    UseKernelObject cpLock;
    UPtrArray listeners;
    Listener listener;
    listener.SetListenerId(kListenerId);
    listeners.Add(&listener);
    auto control = std::make_unique<CtrlPointControl>(manager, &cpLock, listeners);

    const std::string host = velto::test::TestLanAddress(1);
    std::unique_ptr<UUrl> url(UUrl::NewFromString(
        ("http://" + host + ":" + std::to_string(peer.port) + "/desc.xml").c_str(), 1, 80));
    std::unique_ptr<DeviceData> device(
        DeviceData::New(url.get(), kUdn, 1800000, "urn:schemas-upnp-org:device:MediaRenderer:1", "R"));
    Service *service = Service::New(device.get(), kAvt, "urn:upnp-org:serviceId:AVTransport");
    service->SetURLs("/scpd.xml", "/ctl", "/evt");
    std::unique_ptr<UMemoryStream> scpd(
        UMemoryStream::NewCopy(kScpd, static_cast<int32_t>(sizeof kScpd - 1)));
    ASSERT_EQ(service->SetSCPDXML(scpd.get()), 0);
    ASSERT_EQ(device->AddService(service), 0);
    device->SetLocalIPAddr(host.c_str());

    // The byte sender's record sits behind every task made after it.
    MTimerHandle sender = NewPassTimer(&SendLastByte);
    // The best of a few exchanges: on a loaded machine the timer thread
    // itself may be late by a pass once. A client that waits for its pass
    // is late in every one.
    int32_t fewest = 1000;
    for (int attempt = 0; attempt < 3 && fewest > 0; ++attempt) {
        listener.answered = false;
        g_passesAtLastByte = -1;
        {
            DlanAutoMutex guard(&g_pStackLock);
            Action *action = Action::NewCopy(*service->FindAction("GetTransportInfo"), kListenerId);
            action->SetArgumentValue("InstanceID", "0");
            ASSERT_EQ(control->InvokeAction(action, 1, nullptr, nullptr), 0);
        }
        // The counter's record goes in front of the task just made.
        MTimerHandle counter = NewPassTimer(&CountPass);
        ASSERT_TRUE(WaitFor([&] { return listener.answered.load(); }, 10000));
        MTimerFree(counter);
        EXPECT_EQ(listener.result, 0);
        EXPECT_EQ(listener.state, "PLAYING");
        ASSERT_GE(g_passesAtLastByte.load(), 0) << "answered before its last byte was sent";
        fewest = std::min(fewest, listener.passesAtAnswer.load() - g_passesAtLastByte.load());
    }
    MTimerFree(sender);
    EXPECT_EQ(fewest, 0) << "passes between the answer's last byte and the listener";

    DlanAutoMutex guard(&g_pStackLock);
    device.reset(); // with the tasks it holds
    control.reset();
    manager.DeleteAll();
}

} // namespace

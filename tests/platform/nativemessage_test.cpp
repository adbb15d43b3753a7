/*
 * Checks that messages posted from a worker thread reach an object on that object's own thread in
 * posting order, that sending delivers before it returns, and that a message keeps its text. A
 * receiver records what it is handed and on which thread, and the tests compare those records.
 * Each test creates the application object first. Posted messages show up only once
 * processEvents() runs, so the worker is joined before that call.
 */
#include "nativemessage/nativemessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

namespace
{

class Receiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Other event types go to QObject, so the cast below only ever sees a NativeMessageEvent.
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        received.push_back(static_cast<nativemsg::NativeMessageEvent *>(e)->message());
        threads.push_back(QThread::currentThread());
        return true;
    }
    // Both vectors grow by one per message, so an index names the same delivery in each.
    std::vector<nativemsg::NativeMessage> received;
    std::vector<QThread *> threads;
};

QCoreApplication &app()
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // the instance, which is never deleted.
    static int argc = 1;
    static char arg0[] = "nativemessage-test";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return *instance;
}

TEST(NativeMessageTest, PostedFromAWorkerArrivesOnTheTargetsThread)
{
    app();
    Receiver receiver;
    std::thread worker([&] {
        // lParam runs 0, -1, -2, so a lost sign would show in the comparison below.
        for (quint32 i = 0; i < 3; ++i)
            nativemsg::postMessage(&receiver, 0xC81 + i, i, -qintptr(i), QPoint(int(i), 2));
    });
    worker.join();
    EXPECT_TRUE(receiver.received.empty()); // nothing runs before the loop
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.received.size(), 3u);
    for (quint32 i = 0; i < 3; ++i) {
        EXPECT_EQ(receiver.received[i].message, 0xC81 + i); // in posting order
        EXPECT_EQ(receiver.received[i].wParam, i);
        EXPECT_EQ(receiver.received[i].lParam, -qintptr(i));
        EXPECT_EQ(receiver.received[i].pt, QPoint(int(i), 2));
        EXPECT_EQ(receiver.threads[i], QThread::currentThread());
    }
}

TEST(NativeMessageTest, SendIsSynchronousAndNullTargetsAreRefused)
{
    app();
    Receiver receiver;
    nativemsg::NativeMessage msg;
    msg.message = nativemsg::DisplayChange;
    // No event loop runs here, so the record checked next can only come from a direct delivery.
    EXPECT_TRUE(nativemsg::sendMessage(&receiver, msg));
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_FALSE(nativemsg::sendMessage(nullptr, msg));
    EXPECT_FALSE(nativemsg::postMessage(nullptr, msg));
    EXPECT_GE(int(nativemsg::NativeMessageEvent::eventType()), int(QEvent::User));
}

TEST(NativeMessageTest, ARecordOwnsItsPathText)
{
    app();
    Receiver receiver;
    // Separators and bytes beyond ASCII come through as they were given; a
    // message posted to an object that goes away before the loop runs takes
    // its text with it (the sanitizer build would see a leak otherwise).
    const QByteArray path = QStringLiteral("/tmp/d\\ocs/Ber\u00edcht \u6587\u4ef6.docx").toUtf8();
    std::thread worker([&] {
        nativemsg::postTextMessage(&receiver, 0xC86, path);
        auto *gone = new Receiver;
        nativemsg::postTextMessage(gone, 0xC85, path);
        delete gone;
    });
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].message, 0xC86u);
    EXPECT_EQ(receiver.received[0].text, path);
    EXPECT_EQ(receiver.received[0].wParam, 0u);
}

} // namespace

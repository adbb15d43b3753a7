// Captures of a projected photo, fetched by the simulated projector in the
// test LAN: a picture goes only when it changed, as a PNG equal to the newest
// capture file; a screen change sends the last file again; ten files are
// kept, and the picture on the projector besides while the page stays the
// same; a capture folder that cannot be written pushes nothing and projecting
// goes on.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "capturewriter.h"

#include "netns.h"
#include "projectingtestenv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

using projtest::kWaitMs;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool pngcheckClean(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("pngcheck"), {QStringLiteral("-q"), path});
    return check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
}

class Captures : public projtest::ProjectingFixture
{
};

TEST_F(Captures, GoWhenChangedAsTheNewestFileAndNeverWhenNotWritten)
{
    start(kInLan);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pngcheck")).isEmpty());
    const QString folder = tempFolderPath() + QStringLiteral("velto_temp_document/");
    // A photo with detail everywhere, so each zoom step shows another picture.
    const QString photoPath = dir.filePath(QStringLiteral("Harbour.png"));
    {
        QImage image(1600, 1000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 1600, 1000);
        sky.setColorAt(0, QColor(70, 120, 190));
        sky.setColorAt(1, QColor(240, 200, 120));
        p.fillRect(image.rect(), sky);
        for (int x = 0; x < 1600; x += 40)
            p.drawLine(x, 0, 1600 - x, 1000);
        p.end();
        ASSERT_TRUE(image.save(photoPath));
    }
    LocalMediaInfo *photo = add(4, photoPath);
    open(photo);
    ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
    projtest::BoxCloser boxes;

    // What the projector fetched last is the newest capture, byte for byte.
    auto fetchedNewest = [&](int n) {
        if (!QTest::qWaitFor([&] { return fetchCount() == n; }, kWaitMs))
            return false;
        const QJsonObject last = fetches().last().toObject();
        const QByteArray bytes = readAll(last.value(QStringLiteral("file")).toString());
        EXPECT_EQ(last.value(QStringLiteral("status")).toInt(), 200);
        EXPECT_EQ(last.value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        EXPECT_FALSE(page->captureFiles().isEmpty());
        EXPECT_EQ(bytes, readAll(page->lastCaptureFile()));
        EXPECT_EQ(md5Of(bytes), page->lastPushedMd5());
        EXPECT_TRUE(pngcheckClean(last.value(QStringLiteral("file")).toString()));
        return true;
    };
    auto captureCountBecomes = [&](int n) {
        return QTest::qWaitFor([&] { return page->captureFiles().size() == n; }, kWaitMs);
    };

    page->onStartorStopShare();
    ASSERT_TRUE(fetchedNewest(1));
    EXPECT_EQ(page->lastCaptureFile(), page->captureFiles().last());

    // The view reported changed, the picture is the same: written, not sent.
    page->onPhotoViewChange();
    ASSERT_TRUE(captureCountBecomes(2));
    QTest::qWait(800);
    EXPECT_EQ(fetchCount(), 1);
    EXPECT_EQ(count("SetAVTransportURI"), 1);

    // Zoomed out: a new picture goes.
    ui->zoomOutBtn->click();
    ASSERT_TRUE(fetchedNewest(2));
    EXPECT_EQ(page->lastCaptureFile(), page->captureFiles().last());

    // A new screen position: the last file again, no new capture.
    const QStringList before = page->captureFiles();
    const QString uri = lastArg("SetAVTransportURI", "CurrentURI");
    page->onScreenChange(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 3; }, kWaitMs));
    EXPECT_EQ(page->captureFiles(), before);
    EXPECT_EQ(lastArg("SetAVTransportURI", "CurrentURI"), uri);
    EXPECT_EQ(fetches().last().toObject().value(QStringLiteral("md5")).toString(), page->lastPushedMd5());

    // Stopped and started again: the same picture goes again.
    const QString shown = page->lastPushedMd5();
    page->onStartorStopShare();
    EXPECT_TRUE(page->lastPushedMd5().isEmpty());
    page->onStartorStopShare();
    ASSERT_TRUE(fetchedNewest(4));
    EXPECT_EQ(page->lastPushedMd5(), shown);

    // Ten files at most, the oldest go first.
    const QString first = page->captureFiles().first();
    for (int n = page->captureFiles().size(); n < 11; ++n) {
        page->onPhotoViewChange();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return page->captureFiles().size() == std::min(n + 1, CaptureWriter::kKeep) &&
                       !page->photoPushTimer().isActive();
            },
            kWaitMs))
            << n;
        EXPECT_LE(QDir(folder).entryList(QDir::Files).size(), CaptureWriter::kKeep);
    }
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(page->captureFiles().contains(first));

    // The capture folder cannot be written: nothing is listed or pushed, the
    // last digest stays and projecting goes on.
    const QStringList kept = page->captureFiles();
    const int uris = count("SetAVTransportURI");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder.chopped(1));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ui->zoomOutBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->photoPushTimer().isActive(); }, kWaitMs));
    QTest::qWait(800);
    EXPECT_EQ(count("SetAVTransportURI"), uris);
    EXPECT_EQ(page->lastPushedMd5(), shown);
    EXPECT_EQ(page->captureFiles(), kept);
    EXPECT_TRUE(page->sharing());
    EXPECT_TRUE(boxes.texts.isEmpty());
    // Writable again: the changed picture goes with the next change.
    ASSERT_TRUE(QFile::remove(folder.chopped(1)));
    ASSERT_TRUE(QDir().mkpath(folder));
    page->onPhotoViewChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("SetAVTransportURI") == uris + 1; }, kWaitMs));
    EXPECT_NE(page->lastPushedMd5(), shown);
    page->onStartorStopShare();
}

TEST_F(Captures, TheShownPictureCanBeFetchedAgainWhileThePageStaysTheSame)
{
    start(kInLan);
    if (HasFatalFailure())
        return;
    // Lines all over, so that a zoom step shows another picture.
    const QString photoPath = dir.filePath(QStringLiteral("Quay.png"));
    {
        QImage image(800, 500, QImage::Format_RGB32);
        image.fill(QColor(60, 110, 170));
        QPainter p(&image);
        for (int x = 0; x < 800; x += 25)
            p.drawLine(x, 0, 800 - x, 500);
        p.end();
        ASSERT_TRUE(image.save(photoPath));
    }
    open(add(4, photoPath));
    ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
    projtest::BoxCloser boxes;
    page->onStartorStopShare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    const QString uri = lastArg("SetAVTransportURI", "CurrentURI");
    const QString shownFile = page->lastCaptureFile();
    const QByteArray shown = readAll(shownFile);
    ASSERT_FALSE(shown.isEmpty());

    // The page stays the same while its captures go on, more of them than
    // the ten kept: each is what a push tick does every second, one right
    // after the other here.
    for (int i = 0; i < CaptureWriter::kKeep + 2; ++i) {
        page->onShareAllowed(0, 0);
        QTest::qWait(2); // names are milliseconds
    }
    ASSERT_FALSE(page->captureFiles().contains(shownFile));
    EXPECT_EQ(count("SetAVTransportURI"), 1);
    EXPECT_EQ(page->lastCaptureFile(), shownFile);

    // A renderer that fetches what it shows again still gets the picture.
    QNetworkAccessManager http;
    std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(uri))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), shown);

    // The next picture that goes lets it go.
    ui->zoomOutBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
    EXPECT_FALSE(QFile::exists(shownFile));
    EXPECT_TRUE(boxes.texts.isEmpty());
    page->onStartorStopShare();
}

} // namespace

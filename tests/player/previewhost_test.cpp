#include "previewhost.h"

#include "keystore/keystore.h"
#include "preview/officeconverter.h"
#include "preview/officeinstance.h"
#include "preview/officeprofile.h"
#include "preview/pageview.h"
#include "preview/pdfdocument.h"
#include "preview/previewclass.h"
#include "uistringtable.h"

#include "docfixtures.h"
#include "fifowatch.h"
#include "playertestenv.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using preview::OfficeConverter;
using preview::OfficeInstance;
using velto::test::DocFixtures;

constexpr quint32 kReady = PreviewHost::PreviewMsgReady;
constexpr quint32 kLoading = PreviewHost::PreviewMsgLoading;
constexpr quint32 kShown = PreviewHost::PreviewMsgShown;
constexpr quint32 kNoHandler = PreviewHost::PreviewMsgNoHandler;
constexpr quint32 kFailed = PreviewHost::PreviewMsgFailed;

const char kPdfClass[] = "{DC6EFB56-9CFA-464D-8880-44885D7DC193}";
const char kTextClass[] = "{1531D583-8375-4D3F-B5FB-D23BBD169F22}";

// Stands where the main window and the page stand: sees every message the
// host posts to the application object and hands it back to the host. It
// notes whether the page was already there when the ready message came.
class MessageRoute : public QObject
{
public:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (target != qApp || event->type() != nativemsg::NativeMessageEvent::eventType())
            return false;
        const nativemsg::NativeMessage msg = static_cast<nativemsg::NativeMessageEvent *>(event)->message();
        if (msg.message < 0xC81 || msg.message > 0xC86)
            return false;
        numbers.push_back(msg.message);
        texts.push_back(QString::fromUtf8(msg.text));
        if (host) {
            if (msg.message == kReady)
                contentAtReady.push_back(!host->shownImage().isNull() || host->shownTextView());
            qintptr result = 0;
            host->nativeMessage(&msg, &result);
        }
        return true;
    }
    void clear()
    {
        numbers.clear();
        texts.clear();
        contentAtReady.clear();
    }
    bool has(quint32 number) const { return std::count(numbers.begin(), numbers.end(), number) > 0; }

    QPointer<PreviewHost> host;
    std::vector<quint32> numbers;
    QStringList texts;
    std::vector<bool> contentAtReady;
};

using playertest::BoxCloser;

// A PDF of the given page colours, one big band per page, made by Qt.
void writePdf(const QString &path, const std::vector<QColor> &colours)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (size_t i = 0; i < colours.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(20, 40 + int(i) * 60, 300, 200), colours[i]);
    }
}

bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    // A zombie nobody reaps yet counts as gone.
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

QByteArray commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ') : QByteArray();
}

// The office processes that `root` (this test program unless given)
// started, however deep.
std::vector<qint64> officeProcesses(qint64 root = 0)
{
    std::vector<qint64> found;
    const qint64 self = root > 0 ? root : QCoreApplication::applicationPid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("soffice.bin") || !alive(pid))
            continue;
        for (qint64 up = pid; up > 1;) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(up));
            if (!stat.open(QIODevice::ReadOnly))
                break;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            up = fields.size() > 1 ? fields[1].toLongLong() : 0;
            if (up == self) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// The office that the document host keeps: the one started with a document
// of its own to view.
std::vector<qint64> keptOffices()
{
    std::vector<qint64> kept;
    for (qint64 pid : officeProcesses())
        if (commandLine(pid).contains(" --view "))
            kept.push_back(pid);
    return kept;
}

// Mean difference per channel of the common part of two images, 0..255.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0)
        return 255.0;
    double sum = 0;
    for (int row = 0; row < h; ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < w; ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * w * h);
}

// The page as the reference renderer draws it at the given size.
QImage referencePage(const QString &pdf, int page, const QSize &size, const QString &folder)
{
    const QString prefix = QDir(folder).filePath(QStringLiteral("reference-%1").arg(page));
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                       QString::number(page), QStringLiteral("-scale-to-x"), QString::number(size.width()),
                       QStringLiteral("-scale-to-y"), QString::number(size.height()), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

const DocFixtures &documents()
{
    static DocFixtures made;
    static QString error;
    static const bool ok = velto::test::EnsureDocFixtures(&made, &error);
    EXPECT_TRUE(ok) << qPrintable(error);
    return made;
}

// Whether this system lets a child leave the network the way the converter
// does (a network namespace, within a user namespace where it must).
bool canLeaveNetwork()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString networkOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid));
}

// One variable of a process's environment.
QString environmentOf(qint64 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    return QString();
}

// The path of a listening socket that `pid` holds and that LibreOffice took
// for its single-instance pipe; empty while there is none.
QString listeningPipeOf(qint64 pid)
{
    QSet<QByteArray> held;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256];
        const ssize_t n =
            ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
        const QByteArray name(target, n > 0 ? int(n) : 0);
        if (name.startsWith("socket:[") && name.endsWith(']'))
            held.insert(name.mid(8, name.size() - 9));
    }
    QFile table(QStringLiteral("/proc/%1/net/unix").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    table.readLine();
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && (fields[3].toUInt(nullptr, 16) & 0x10000u) && held.contains(fields[6]) &&
            fields[7].contains("SingleOfficeIPC_"))
            return QFile::decodeName(fields[7]);
    }
    return QString();
}

uid_t nobody()
{
    const passwd *entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}

// Another user's listening socket under a pipe's name: it greets an office
// that connects the way a kept office does, and keeps what it is sent.
class ForeignPipe
{
public:
    explicit ForeignPipe(const QString &path) : m_path(QFile::encodeName(path)) {}
    ~ForeignPipe()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.constData());
    }
    ForeignPipe(const ForeignPipe &) = delete;
    ForeignPipe &operator=(const ForeignPipe &) = delete;

    bool listen()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_path.size() >= qsizetype(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 || ::chown(m_path.constData(), nobody(), nobody()) != 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    int connections() const { return m_connections.load(); }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_connections;
            static const char greeting[] = "InternalIPC::SendArguments";
            ::send(client, greeting, sizeof greeting, MSG_NOSIGNAL);
            // What it is sent within two seconds.
            for (int rounds = 0; rounds < 20 && !m_stop; ++rounds) {
                pollfd in{client, POLLIN, 0};
                if (::poll(&in, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(buffer, n);
            }
            ::close(client);
        }
    }

    QByteArray m_path;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

class PreviewHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        playertest::setUp();
        // The per-user key store: ".vpdf" is a PDF that the worker shows
        // (no LibreOffice needed), ".vtxt" text by class, ".odd" a class
        // outside the table.
        const QString folder = QString::fromStdString(KeyStore::DataFolder());
        QDir().mkpath(folder);
        QFile store(QString::fromStdString(KeyStore::UserFilePath()));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString key =
            QStringLiteral("[HKEY_CLASSES_ROOT\\%1\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}]\n"
                           "Default=%2\n");
        store.write(key.arg(QStringLiteral(".vpdf"), QLatin1String(kPdfClass)).toUtf8());
        store.write(key.arg(QStringLiteral(".vtxt"), QLatin1String(kTextClass)).toUtf8());
        store.write(key.arg(QStringLiteral(".odd"), QStringLiteral("{0D0D0D0D-0000-0000-0000-00000000000D}"))
                        .toUtf8());
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        container.resize(640, 480);
        container.show();
        host = new PreviewHost;
        route.host = host;
        qApp->installEventFilter(&route);
        ASSERT_TRUE(host->create(&container));
    }

    void TearDown() override
    {
        qApp->removeEventFilter(&route);
        delete host;
        OfficeConverter::setProgram(QString());
        OfficeConverter::setTimeLimit(120000);
        OfficeInstance::setIdleLimit(60000);
    }

    // Waits until a message with that number has come `count` times.
    bool waitFor(quint32 number, int ms = 30000, int count = 1)
    {
        return QTest::qWaitFor(
            [&] { return int(std::count(route.numbers.begin(), route.numbers.end(), number)) >= count; }, ms);
    }
    bool waitForEnd(int ms = 120000)
    {
        return QTest::qWaitFor(
            [&] {
                return route.has(kReady) || route.has(kShown) || route.has(kNoHandler) || route.has(kFailed);
            },
            ms);
    }
    // Lets messages that might still come arrive.
    void settle(int ms = 300) { QTest::qWait(ms); }

    QString writeText(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    QString copyAs(const QString &from, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(from, path);
        return path;
    }

    // A converter that starts a helper of its own, notes both ids and waits:
    // it stands for LibreOffice's launcher and the office process.
    QString slowConverter()
    {
        pidFile = dir.filePath(QStringLiteral("pids"));
        const QString script = writeText(QStringLiteral("slow-office"),
                                         QStringLiteral("#!/bin/sh\nsleep 60 &\necho $$ $! > '%1.part'\n"
                                                        "mv '%1.part' '%1'\nwait\n")
                                             .arg(pidFile)
                                             .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    std::vector<qint64> converterPids()
    {
        std::vector<qint64> pids;
        if (!QTest::qWaitFor([&] { return QFile::exists(pidFile); }, 30000))
            return pids;
        QFile file(pidFile);
        file.open(QIODevice::ReadOnly);
        for (const QByteArray &word : file.readAll().simplified().split(' '))
            pids.push_back(word.toLongLong());
        return pids;
    }
    static bool allGone(const std::vector<qint64> &pids, int ms)
    {
        return velto::test::WaitFor(
            [&] {
                for (qint64 pid : pids)
                    if (alive(pid))
                        return false;
                return true;
            },
            ms);
    }

    QTemporaryDir dir;
    QWidget container;
    PreviewHost *host = nullptr;
    MessageRoute route;
    QString pidFile;
};

// ---- the lookup ----------------------------------------------------------------

TEST(PreviewLookup, ClassesNameOnlyOurPreviewers)
{
    KeyStore store;
    store.AddText("[HKEY_CLASSES_ROOT\\.rtf\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}]\n"
                  "Default={84f66100-ff7c-4fb4-b0c0-02cd7fb668fe}\n"
                  "[HKEY_CLASSES_ROOT\\.txt\\ShellEx\\{8895B1C6-B41F-4C1C-A562-0D564250836F}]\n"
                  "Default=/usr/lib/libevil.so\n"
                  "[HKEY_CLASSES_ROOT\\.md\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}]\n"
                  "Default=\n");
    struct Row {
        const char *path;
        preview::Previewer expected;
    };
    const Row rows[] = {
        {"/d/report.DOCX", preview::Previewer::Office},
        {"/d/a.doc", preview::Previewer::Office},
        {"/d/a.xls", preview::Previewer::Office},
        {"/d/a.xlsx", preview::Previewer::Office},
        {"/d/a.ppt", preview::Previewer::Office},
        {"/d/a.pptx", preview::Previewer::Office},
        {"/d/a.Pdf", preview::Previewer::Pdf},
        // The key store's class wins over the built-in one; a value that is
        // no class of the table (a library path) gives no previewer.
        {"/d/a.txt", preview::Previewer::None},
        {"/d/a.rtf", preview::Previewer::Office},
        // An empty value falls back to the built-in table, which has no .md.
        {"/d/a.md", preview::Previewer::None},
        {"/d/a.odt", preview::Previewer::None},
        {"/d/noextension", preview::Previewer::None},
        {"/d/dir.pdf/file", preview::Previewer::None},
    };
    for (const Row &row : rows)
        EXPECT_EQ(preview::previewerForPath(store, QString::fromUtf8(row.path)), row.expected) << row.path;

    QString clsid;
    EXPECT_TRUE(PreviewHost::lookupBuiltInHandler(QStringLiteral("/d/NOTES.TXT"), &clsid));
    EXPECT_EQ(clsid, QLatin1String(kTextClass));
    EXPECT_FALSE(PreviewHost::lookupBuiltInHandler(QStringLiteral("/d/a.rtf"), &clsid));
}

TEST(PreviewLookup, PagesFitWholeKeepingTheirShape)
{
    struct Row {
        QSizeF page;
        QSize area;
        QSize expected;
    };
    const Row rows[] = {
        {{595, 842}, {640, 480}, {339, 480}}, // portrait A4: the height limits
        {{842, 595}, {640, 480}, {640, 452}}, // landscape: the width limits
        {{100, 100}, {300, 200}, {200, 200}}, // small pages are enlarged to fit
        {{612, 792}, {0, 480}, {}},           // no area, no page
        {{0, 792}, {640, 480}, {}},           // no page size
    };
    for (const Row &row : rows)
        EXPECT_EQ(preview::PdfDocument::fittedSize(row.page, row.area), row.expected) << row.page.width();
}

TEST(PreviewHostInstance, OneHostPerProcess)
{
    playertest::setUp();
    EXPECT_EQ(PreviewHost::existingInstance(), nullptr);
    PreviewHost *host = PreviewHost::instance();
    EXPECT_EQ(PreviewHost::instance(), host);
    EXPECT_EQ(PreviewHost::existingInstance(), host);
    PreviewHost::destroyInstance();
    EXPECT_EQ(PreviewHost::existingInstance(), nullptr);
    // Destroying a host that never started its worker is quick and clean.
    PreviewHost::destroyInstance();
}

// ---- opening -------------------------------------------------------------------

TEST_F(PreviewHostTest, MessagesAndPagePerKind)
{
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.pdf.isEmpty());
    struct Row {
        QString path;
        std::vector<quint32> messages;
        int index;
        const char *page;
        int pageCount; // 0: text
    };
    const Row rows[] = {
        {docs.pdf, {kShown}, PreviewHost::PdfIndex, "m_wtPagePDF1", 3},
        {copyAs(docs.pdf, QStringLiteral("pages.vpdf")),
         {kLoading, kReady},
         PreviewHost::OfficeIndex,
         "m_wtPageOffice0",
         3},
        {docs.text, {kLoading, kReady}, PreviewHost::OfficeIndex, "m_wtPageOffice0", 0},
        {docs.docx, {kLoading, kReady}, PreviewHost::OfficeIndex, "m_wtPageOffice0", 2},
        {docs.pptx, {kLoading, kReady}, PreviewHost::OfficeIndex, "m_wtPageOffice0", 3},
        {docs.xlsx, {kShown}, PreviewHost::ExcelIndex, "m_wtPageExcel2", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        route.clear();
        const bool delayed = row.messages.front() == kShown;
        EXPECT_EQ(host->open(row.path), delayed);
        if (delayed) {
            EXPECT_EQ(host->currentIndex(), PreviewHost::BlankIndex) << "blank at once";
        }
        ASSERT_TRUE(waitForEnd());
        settle();
        EXPECT_EQ(route.numbers, row.messages);
        EXPECT_EQ(host->currentIndex(), row.index);
        ASSERT_NE(host->contentWidget(), nullptr);
        EXPECT_EQ(host->contentWidget()->objectName(), QLatin1String(row.page));
        EXPECT_EQ(host->contentWidget(), host->pageStack()->currentWidget());
        EXPECT_EQ(host->visibleRect(), QRect(0, 0, -1, -1));
        if (row.pageCount > 0) {
            EXPECT_GE(host->shownPageCount(), row.pageCount);
            EXPECT_EQ(host->shownPage(), 0);
            const QImage page = host->shownImage();
            ASSERT_FALSE(page.isNull());
            // Whole and fitted: it touches two edges of the area and fits.
            EXPECT_TRUE(page.width() == 640 || page.height() == 480) << page.width() << "x" << page.height();
            EXPECT_LE(page.width(), 640);
            EXPECT_LE(page.height(), 480);
        } else {
            ASSERT_NE(host->shownTextView(), nullptr);
            EXPECT_TRUE(host->shownTextView()->isReadOnly());
            EXPECT_TRUE(host->shownTextView()->toPlainText().contains(QStringLiteral("Gr\u00fc\u00dfe")));
        }
        // The worker's page reached the GUI thread before its ready message.
        for (bool content : route.contentAtReady)
            EXPECT_TRUE(content);
    }
}

TEST_F(PreviewHostTest, TheLatestOpenWins)
{
    const QString red = dir.filePath(QStringLiteral("red.pdf"));
    const QString blue = dir.filePath(QStringLiteral("blue.pdf"));
    writePdf(red, {Qt::red});
    writePdf(blue, {Qt::blue, Qt::blue});

    // Two PDFs within the delay: only the second is opened.
    host->open(red);
    host->open(blue);
    ASSERT_TRUE(waitFor(kShown));
    settle();
    EXPECT_EQ(route.numbers, std::vector<quint32>{kShown});
    EXPECT_EQ(host->shownPageCount(), 2);

    // A worker document followed at once by another: the second is what
    // stays. On a busy machine the worker may finish the first before the
    // second request reaches it, and then reports it ready first.
    route.clear();
    const QString first = copyAs(red, QStringLiteral("first.vpdf"));
    const QString second = writeText(QStringLiteral("second.txt"), "second\n");
    host->open(first);
    host->open(second);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return host->shownTextView() &&
                   host->shownTextView()->toPlainText() == QStringLiteral("second\n");
        },
        30000));
    settle();
    const auto readies = std::count(route.numbers.begin(), route.numbers.end(), kReady);
    EXPECT_GE(readies, 1);
    EXPECT_LE(readies, 2);
    EXPECT_EQ(host->currentIndex(), PreviewHost::OfficeIndex);
    ASSERT_NE(host->shownTextView(), nullptr);
    EXPECT_EQ(host->shownTextView()->toPlainText(), QStringLiteral("second\n"));

    // A delayed document after a worker one: the worker's late messages do
    // not take the page away.
    route.clear();
    host->open(copyAs(red, QStringLiteral("third.vpdf")));
    host->open(blue);
    ASSERT_TRUE(waitFor(kShown));
    settle(500);
    EXPECT_EQ(host->currentIndex(), PreviewHost::PdfIndex);
    EXPECT_EQ(host->shownPageCount(), 2);
}

TEST_F(PreviewHostTest, TheLatestSizeWins)
{
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    writePdf(pdf, {Qt::darkGreen});
    const QSizeF points(QPageSize(QPageSize::A5).sizePoints());
    for (const QString &path : {pdf, copyAs(pdf, QStringLiteral("page.vpdf"))}) {
        SCOPED_TRACE(qPrintable(path));
        container.resize(640, 480);
        route.clear();
        host->open(path);
        ASSERT_TRUE(waitForEnd());
        container.resize(300, 600);
        host->fitToHost();
        container.resize(500, 250);
        host->fitToHost();
        const QSize expected = preview::PdfDocument::fittedSize(points, QSize(500, 250));
        EXPECT_TRUE(QTest::qWaitFor([&] { return host->shownImage().size() == expected; }, 20000))
            << host->shownImage().width() << "x" << host->shownImage().height();
        EXPECT_EQ(host->pageStack()->size(), QSize(500, 250));
        settle();
        EXPECT_EQ(host->shownImage().size(), expected);
    }
}

// ---- failures ------------------------------------------------------------------

TEST_F(PreviewHostTest, FilesWithoutAPreviewerOrBrokenGiveTheirMessage)
{
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    writePdf(good, {Qt::red, Qt::blue, Qt::green});
    QFile whole(good);
    whole.open(QIODevice::ReadOnly);
    const QByteArray truncated = whole.read(whole.size() / 3);
    // Documents are read only from a regular file (text within its size
    // limit): a FIFO, a link to one or to a folder give the failure at once,
    // never a wait on the GUI thread or the worker.
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoPdf = dir.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPdf).constData(), 0600), 0);
    const QString fifoLink = dir.filePath(QStringLiteral("pipe-link.pdf"));
    ASSERT_TRUE(QFile::link(fifoPdf, fifoLink));
    const QString folderLink = dir.filePath(QStringLiteral("folder-link.txt"));
    ASSERT_TRUE(QFile::link(dir.path(), folderLink));
    struct Row {
        QString path;
        std::vector<quint32> messages;
        int index;
        int text; // string of the box
    };
    const Row rows[] = {
        {writeText(QStringLiteral("letter.rtf"), "{\\rtf1 hello}"),
         {kLoading, kNoHandler},
         PreviewHost::BlankIndex,
         3009},
        {writeText(QStringLiteral("tool.odd"), "x"), {kLoading, kNoHandler}, PreviewHost::BlankIndex, 3009},
        {writeText(QStringLiteral("damaged.pdf"), truncated), {kFailed}, PreviewHost::PdfIndex, 3024},
        {writeText(QStringLiteral("garbage.pdf"), "%PDF-1.4\nnot a pdf at all"),
         {kFailed},
         PreviewHost::PdfIndex,
         3024},
        {writeText(QStringLiteral("damaged.vpdf"), truncated),
         {kLoading, kFailed},
         PreviewHost::BlankIndex,
         3024},
        {dir.filePath(QStringLiteral("missing.txt")), {kLoading, kFailed}, PreviewHost::BlankIndex, 3024},
        {writeText(QStringLiteral("huge.txt"), QByteArray(PreviewHost::kMaxTextBytes + 1, 'a')),
         {kLoading, kFailed},
         PreviewHost::BlankIndex,
         3024},
        {fifo, {kLoading, kFailed}, PreviewHost::BlankIndex, 3024},
        {fifoPdf, {kFailed}, PreviewHost::PdfIndex, 3024},
        {fifoLink, {kFailed}, PreviewHost::PdfIndex, 3024},
        {folderLink, {kLoading, kFailed}, PreviewHost::BlankIndex, 3024},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        route.clear();
        BoxCloser boxes;
        {
            const velto::test::FifoWatch watch({fifo, fifoPdf}, std::chrono::seconds(20));
            host->open(row.path);
            ASSERT_TRUE(waitForEnd(30000));
            EXPECT_FALSE(watch.fired()) << "the open waited on the FIFO";
        }
        settle();
        EXPECT_EQ(route.numbers, row.messages);
        EXPECT_EQ(route.texts.back(), row.path) << "the message owns the document's path";
        EXPECT_EQ(host->currentIndex(), row.index);
        EXPECT_EQ(boxes.texts, QStringList{uiString(row.text)});
    }
}

// Users keep libraries of links: a link to a regular document shows it.
TEST_F(PreviewHostTest, LinksToDocumentsShowWhatTheyLeadTo)
{
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.pdf.isEmpty());
    const QString text = dir.filePath(QStringLiteral("text-link.txt"));
    ASSERT_TRUE(QFile::link(writeText(QStringLiteral("target.txt"), "linked text\n"), text));
    const QString pdf = dir.filePath(QStringLiteral("pdf-link.pdf"));
    ASSERT_TRUE(QFile::link(docs.pdf, pdf));
    struct Row {
        QString path;
        std::vector<quint32> messages;
        int index;
    };
    const Row rows[] = {
        {text, {kLoading, kReady}, PreviewHost::OfficeIndex},
        {pdf, {kShown}, PreviewHost::PdfIndex},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        route.clear();
        BoxCloser boxes;
        host->open(row.path);
        ASSERT_TRUE(waitForEnd());
        settle();
        EXPECT_EQ(route.numbers, row.messages);
        EXPECT_EQ(host->currentIndex(), row.index);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(host->shownPageCount(), 3);
    EXPECT_FALSE(host->shownImage().isNull());
}

TEST_F(PreviewHostTest, BoxesOnlyForTheCurrentDocument)
{
    const QString current = writeText(QStringLiteral("back\\slash.txt"), "text\n");
    host->open(current);
    ASSERT_TRUE(waitFor(kReady));
    const QString forward = current;
    QString backslashed = current;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString slashed = current;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    struct Row {
        quint32 message;
        QString path;
        QStringList boxes;
    };
    const Row rows[] = {
        {kNoHandler, forward, {uiString(3009)}},
        {kFailed, forward, {uiString(3024)}},
        {kFailed, dir.filePath(QStringLiteral("older.pdf")), {}},
        // A backslash is a letter of a name here, not a separator.
        {kFailed, backslashed, {}},
        {kFailed, slashed, {}},
        {kFailed, QString(), {}},
        {kShown, forward, {}},
    };
    for (const Row &row : rows) {
        BoxCloser boxes;
        nativemsg::NativeMessage msg;
        msg.message = row.message;
        msg.text = row.path.toUtf8();
        qintptr result = 7;
        host->nativeMessage(&msg, &result);
        QTest::qWait(50);
        EXPECT_EQ(boxes.texts, row.boxes) << qPrintable(row.path);
        EXPECT_EQ(result, 7) << "the result is never written";
    }
}

// ---- paging --------------------------------------------------------------------

TEST_F(PreviewHostTest, PageDownShowsTheNextPageAsTheReferenceDrawsIt)
{
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.pdf.isEmpty());
    for (const QString &path : {docs.pdf, copyAs(docs.pdf, QStringLiteral("pages.vpdf"))}) {
        SCOPED_TRACE(qPrintable(path));
        route.clear();
        host->open(path);
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(host->shownPageCount(), 3);
        const QImage first = host->shownImage();
        ASSERT_FALSE(first.isNull());

        EXPECT_TRUE(host->pageDown());
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, 20000));
        const QImage second = host->shownImage();
        ASSERT_EQ(second.size(), first.size());
        const QImage reference = referencePage(docs.pdf, 2, second.size(), dir.path());
        ASSERT_FALSE(reference.isNull());
        EXPECT_LE(std::abs(reference.width() - second.width()), 1);
        EXPECT_LE(std::abs(reference.height() - second.height()), 1);
        const double sameDifference = meanDifference(second, reference);
        EXPECT_LT(sameDifference, 1.0);
        // Page 1 is far from it: it must not pass for page 2.
        EXPECT_GT(meanDifference(first, reference), 5.0) << sameDifference;

        // At the last page a further Page Down stays; Page Up goes back.
        host->pageDown();
        host->pageDown();
        host->pageDown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 2; }, 20000));
        settle();
        EXPECT_EQ(host->shownPage(), 2);
        EXPECT_TRUE(host->pageUp());
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, 20000));
        EXPECT_LT(meanDifference(host->shownImage(), reference), 1.0);
    }
}

TEST_F(PreviewHostTest, PageDownScrollsTextOneScreen)
{
    const DocFixtures &docs = documents();
    for (const QString &path : {docs.text, copyAs(docs.text, QStringLiteral("notes.vtxt"))}) {
        SCOPED_TRACE(qPrintable(path));
        route.clear();
        host->open(path);
        ASSERT_TRUE(waitFor(kReady));
        QPlainTextEdit *text = host->shownTextView();
        ASSERT_NE(text, nullptr);
        QScrollBar *bar = text->verticalScrollBar();
        EXPECT_EQ(bar->value(), 0);
        ASSERT_GT(bar->pageStep(), 1);
        host->pageDown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->pageStep(); }, 20000)) << bar->value();
        host->pageDown();
        host->pageUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->pageStep(); }, 20000));
    }
}

// ---- LibreOffice ---------------------------------------------------------------

TEST_F(PreviewHostTest, WithoutLibreOfficeOfficeDocumentsHaveNoPreviewer)
{
    OfficeConverter::setProgram(dir.filePath(QStringLiteral("no/such/soffice")));
    struct Row {
        QString path;
        std::vector<quint32> messages;
    };
    const Row rows[] = {
        {writeText(QStringLiteral("plan.docx"), "PK"), {kLoading, kNoHandler}},
        {writeText(QStringLiteral("deck.pptx"), "PK"), {kLoading, kNoHandler}},
        {writeText(QStringLiteral("sums.xlsx"), "PK"), {kNoHandler}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        route.clear();
        BoxCloser boxes;
        host->open(row.path);
        ASSERT_TRUE(waitForEnd(30000));
        settle();
        EXPECT_EQ(route.numbers, row.messages);
        EXPECT_EQ(boxes.texts, QStringList{uiString(3009)});
    }
}

TEST_F(PreviewHostTest, AConversionPastItsLimitFailsAndIsEnded)
{
    OfficeConverter::setProgram(slowConverter());
    OfficeConverter::setTimeLimit(3000);
    for (const QString &name : {QStringLiteral("slow.docx"), QStringLiteral("slow.xlsx")}) {
        SCOPED_TRACE(qPrintable(name));
        QFile::remove(pidFile);
        route.clear();
        BoxCloser boxes;
        const QString path = writeText(name, "PK");
        host->open(path);
        const std::vector<qint64> pids = converterPids();
        ASSERT_EQ(pids.size(), 2u);
        ASSERT_TRUE(waitFor(kFailed, 60000));
        EXPECT_EQ(route.texts.back(), path);
        EXPECT_TRUE(allGone(pids, 10000)) << "the converter and its helper are ended";
        settle();
        EXPECT_EQ(boxes.texts, QStringList{uiString(3024)});
    }
}

TEST_F(PreviewHostTest, ANewerOpenEndsAConversionUnderWay)
{
    OfficeConverter::setProgram(slowConverter());
    host->open(writeText(QStringLiteral("slow.pptx"), "PK"));
    const std::vector<qint64> pids = converterPids();
    ASSERT_EQ(pids.size(), 2u);
    const QString notes = writeText(QStringLiteral("notes.txt"), "now\n");
    host->open(notes);
    EXPECT_TRUE(allGone(pids, 10000));
    ASSERT_TRUE(waitFor(kReady));
    settle();
    EXPECT_FALSE(route.has(kFailed));
    EXPECT_FALSE(route.has(kNoHandler));
    ASSERT_NE(host->shownTextView(), nullptr);
    EXPECT_EQ(host->shownTextView()->toPlainText(), QStringLiteral("now\n"));
}

TEST_F(PreviewHostTest, AnEndedConversionLeavesLibreOfficeUsable)
{
    // LibreOffice ended mid-way leaves its profile behind; the next
    // conversion in it still works.
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.docx.isEmpty());
    host->open(docs.docx);
    ASSERT_TRUE(waitFor(kLoading));
    std::vector<qint64> office;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(office = officeProcesses()).empty(); }, 60000));
    route.clear();
    host->open(docs.pptx);
    ASSERT_TRUE(waitForEnd());
    settle();
    EXPECT_EQ(route.numbers, (std::vector<quint32>{kLoading, kReady}));
    EXPECT_EQ(host->shownPageCount(), 3);
    EXPECT_TRUE(allGone(office, 10000));
}

TEST_F(PreviewHostTest, StoppingTheWorkerEndsAConversionAndDestructionJoins)
{
    OfficeConverter::setProgram(slowConverter());
    host->open(writeText(QStringLiteral("slow.doc"), "PK"));
    const std::vector<qint64> pids = converterPids();
    ASSERT_EQ(pids.size(), 2u);
    // The worker posts its loading notice before it starts the converter, but
    // the pid file can appear before the notice is delivered here: taken in
    // now, it cannot pass for a message of the open after the stop.
    ASSERT_TRUE(waitFor(kLoading));
    host->stopWorker();
    EXPECT_TRUE(allGone(pids, 10000));
    // No request is served after the stop.
    route.clear();
    host->open(writeText(QStringLiteral("after.txt"), "late\n"));
    settle(500);
    EXPECT_TRUE(route.numbers.empty());
    delete host;
    host = nullptr;
}

TEST_F(PreviewHostTest, CreateAgainAfterReleaseBuildsNewPages)
{
    QWidget *first = host->pageStack();
    host->release();
    EXPECT_EQ(host->pageStack(), nullptr);
    EXPECT_EQ(host->contentWidget(), nullptr);
    ASSERT_TRUE(host->create(&container));
    EXPECT_NE(host->pageStack(), nullptr);
    EXPECT_EQ(host->pageStack()->count(), 4);
    EXPECT_EQ(host->pageStack()->objectName(), QStringLiteral("m_StackedWidget"));
    Q_UNUSED(first);
    // The same worker serves the new pages.
    host->open(writeText(QStringLiteral("again.txt"), "again\n"));
    ASSERT_TRUE(waitFor(kReady));
    EXPECT_EQ(host->currentIndex(), PreviewHost::OfficeIndex);
}

// ---- the user's keys and wheel ---------------------------------------------------

// A wheel event at the middle of `widget`: `delta` eighths of a degree, one
// notch being 120, negative towards the user.
void wheel(QWidget *widget, int delta)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

TEST(PreviewPageView, KeysAndWheelAskForPages)
{
    playertest::setUp();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int pages;
    };
    const Key keys[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 1},
        {Qt::Key_Down, Qt::NoModifier, 1},
        {Qt::Key_Right, Qt::NoModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::KeypadModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, -1},
        {Qt::Key_Up, Qt::NoModifier, -1},
        {Qt::Key_Left, Qt::NoModifier, -1},
        {Qt::Key_Space, Qt::ShiftModifier, -1},
        // The window's shortcuts and other keys are not the page's.
        {Qt::Key_PageDown, Qt::ControlModifier, 0},
        {Qt::Key_Right, Qt::AltModifier, 0},
        {Qt::Key_A, Qt::NoModifier, 0},
    };
    preview::PageView view;
    view.resize(300, 200);
    view.show();
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus) << "a click gives the page the keyboard";
    QSignalSpy turns(&view, &preview::PageView::turnRequested);
    for (const Key &k : keys) {
        turns.clear();
        QTest::keyClick(&view, k.key, k.modifiers);
        if (k.pages == 0) {
            EXPECT_TRUE(turns.isEmpty()) << k.key;
        } else {
            ASSERT_EQ(turns.size(), 1) << k.key;
            EXPECT_EQ(turns.at(0).at(0).toInt(), k.pages) << k.key;
        }
    }

    struct Wheel {
        std::vector<int> deltas;
        std::vector<int> pages;
    };
    const Wheel wheels[] = {
        {{-120}, {1}},
        {{120}, {-1}},
        {{-360}, {3}},
        // Fine-grained wheels and touch pads report parts of a notch.
        {{-40, -40, -40, -40}, {1}},
        // A change of direction drops what the other way had gathered.
        {{-100, 60, 60}, {-1}},
        {{0}, {}},
    };
    for (const Wheel &w : wheels) {
        preview::PageView fresh;
        fresh.resize(300, 200);
        fresh.show();
        QSignalSpy spy(&fresh, &preview::PageView::turnRequested);
        for (int delta : w.deltas)
            wheel(&fresh, delta);
        std::vector<int> pages;
        for (const QList<QVariant> &args : spy)
            pages.push_back(args.at(0).toInt());
        EXPECT_EQ(pages, w.pages) << w.deltas.front();
    }
}

TEST_F(PreviewHostTest, TheShownPageTakesTheUsersKeysAndWheel)
{
    const QString pdf = dir.filePath(QStringLiteral("four.pdf"));
    writePdf(pdf, {Qt::red, Qt::green, Qt::blue, Qt::yellow});
    container.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    // The GUI thread's page (.pdf) and the worker's (.vpdf).
    for (const QString &path : {pdf, copyAs(pdf, QStringLiteral("four.vpdf"))}) {
        SCOPED_TRACE(qPrintable(path));
        route.clear();
        host->open(path);
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(host->shownPageCount(), 4);
        auto *view = host->contentWidget()->findChild<preview::PageView *>();
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), view);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, 20000));
        // A spun wheel: every notch counts, the last page is as far as it goes.
        for (int i = 0; i < 5; ++i)
            wheel(view, -120);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 3; }, 20000));
        settle();
        EXPECT_EQ(host->shownPage(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownPage() == 1; }, 20000));
        EXPECT_EQ(QApplication::focusWidget(), view);
        // The page gives the keyboard to the view, as a click would.
        view->clearFocus();
        host->contentWidget()->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), view);
    }
}

// A text at the limit shows, also when much of it is one line without a
// space (which the view would take minutes to break into lines at word
// boundaries).
TEST_F(PreviewHostTest, TextUpToItsLimitShows)
{
    QByteArray text = QByteArray(PreviewHost::kMaxTextBytes - 4096, 'y') + '\n';
    const QByteArray line = QByteArray("Some words on a line of the text.\n");
    while (text.size() + line.size() <= PreviewHost::kMaxTextBytes)
        text += line;
    text += QByteArray(PreviewHost::kMaxTextBytes - text.size(), 'z');
    ASSERT_EQ(text.size(), PreviewHost::kMaxTextBytes);
    host->open(writeText(QStringLiteral("large.txt"), text));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(route.numbers, (std::vector<quint32>{kLoading, kReady}));
    ASSERT_NE(host->shownTextView(), nullptr);
    EXPECT_EQ(host->shownTextView()->document()->characterCount(), PreviewHost::kMaxTextBytes + 1);
    // Laid out and drawn, as the screen and a capture for a projector draw it.
    EXPECT_FALSE(host->contentWidget()->grab().isNull());
}

// ---- the kept office -------------------------------------------------------------

TEST_F(PreviewHostTest, OneKeptOfficeServesEachConversionAndEndsWhenIdle)
{
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.docx.isEmpty());
    OfficeInstance::setIdleLimit(8000);
    struct Row {
        QString path;
        quint32 done;
        int pageCount;
    };
    const Row rows[] = {
        {docs.docx, kReady, 2},
        {docs.pptx, kReady, 3},
        {docs.xlsx, kShown, 1},
    };
    qint64 kept = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        route.clear();
        host->open(row.path);
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(route.has(row.done));
        EXPECT_GE(host->shownPageCount(), row.pageCount);
        // One office is kept from the first document on, and converts the
        // others.
        const std::vector<qint64> offices = keptOffices();
        ASSERT_EQ(offices.size(), 1u);
        if (kept == 0)
            kept = offices.front();
        EXPECT_EQ(offices.front(), kept);
    }
    // Idle past its limit, it ends.
    EXPECT_TRUE(allGone({kept}, 60000));
    EXPECT_TRUE(officeProcesses().empty());
}

TEST_F(PreviewHostTest, AHungOfficeIsEndedAndTheNextDocumentStartsAFreshOne)
{
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.docx.isEmpty());
    host->open(docs.docx);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(route.has(kReady));
    const std::vector<qint64> kept = keptOffices();
    ASSERT_EQ(kept.size(), 1u);

    // It hangs: the next conversion runs past its limit, fails, and takes
    // the kept office with it.
    ::kill(pid_t(kept.front()), SIGSTOP);
    OfficeConverter::setTimeLimit(5000);
    route.clear();
    {
        BoxCloser boxes;
        host->open(docs.pptx);
        ASSERT_TRUE(waitFor(kFailed, 60000));
        EXPECT_TRUE(allGone(kept, 10000));
        EXPECT_TRUE(velto::test::WaitFor([] { return officeProcesses().empty(); }, 10000));
        settle();
        EXPECT_EQ(boxes.texts, QStringList{uiString(3024)});
    }

    OfficeConverter::setTimeLimit(120000);
    route.clear();
    host->open(docs.pptx);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(route.has(kReady));
    EXPECT_EQ(host->shownPageCount(), 3);
    const std::vector<qint64> fresh = keptOffices();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh.front(), kept.front());
}

TEST_F(PreviewHostTest, ReleasingThePagesEndsAConversionUnderWay)
{
    OfficeConverter::setProgram(slowConverter());
    for (const QString &name : {QStringLiteral("slow.pptx"), QStringLiteral("slow.xls")}) {
        SCOPED_TRACE(qPrintable(name));
        QFile::remove(pidFile);
        route.clear();
        host->open(writeText(name, "PK"));
        const std::vector<qint64> pids = converterPids();
        ASSERT_EQ(pids.size(), 2u);
        host->release();
        EXPECT_TRUE(allGone(pids, 10000));
        settle();
        EXPECT_FALSE(route.has(kFailed));
        EXPECT_FALSE(route.has(kReady));
        ASSERT_TRUE(host->create(&container));
    }
}

// ---- what a document reaches ------------------------------------------------------

// A Word document whose only picture is linked, not embedded: python-docx
// embeds the placeholder, and the picture's reference is then turned to the
// outside target.
const char kLinkedDocxScript[] = R"(import sys
from docx import Document
from docx.opc.constants import RELATIONSHIP_TYPE as RT
from docx.oxml.ns import qn
out, target, placeholder = sys.argv[1:4]
d = Document()
d.add_heading('Quarterly report', 0)
d.add_picture(placeholder)
rid = d.part.relate_to(target, RT.IMAGE, is_external=True)
for blip in d.part.element.body.iter(qn('a:blip')):
    del blip.attrib[qn('r:embed')]
    blip.set(qn('r:link'), rid)
d.save(out)
)";

// Pixels of the secret picture's colour, and dark ones (type).
int pixelsLike(const QImage &page, bool (*like)(QRgb))
{
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += like(line[x]) ? 1 : 0;
    }
    return count;
}
bool isMagenta(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) > 200;
}
bool isDark(QRgb c)
{
    return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
}

// A document may name a web server and the user's own files; converting it
// reaches neither. The office picks its reader by content: an HTML page
// named .doc is read as a web page, with its pictures.
TEST_F(PreviewHostTest, ADocumentReachesNoServerAndNoOtherFile)
{
    // The server the documents name, on loopback: it counts who comes.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int visits = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++visits;
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // The user's own picture, in a colour no page here has otherwise.
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    const QString placeholder = dir.filePath(QStringLiteral("placeholder.png"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("300x300"),
                                                      QStringLiteral("xc:#FF00FF"), secret}),
        0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                            QStringLiteral("xc:#808080"), placeholder}),
              0);
    const QString remote = QStringLiteral("http://127.0.0.1:%1/chart.png").arg(server.serverPort());
    const QString local = QUrl::fromLocalFile(secret).toString(QUrl::FullyEncoded);
    struct Row {
        QString name;
        bool html;
        QString target;
    };
    const Row rows[] = {
        {QStringLiteral("report.doc"), true, remote},
        {QStringLiteral("report.doc"), true, local},
        {QStringLiteral("linked.docx"), false, remote},
        {QStringLiteral("linked.docx"), false, local},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.name + QLatin1Char(' ') + row.target));
        const QString path = dir.filePath(row.name);
        QFile::remove(path);
        if (row.html) {
            // In a table: LibreOffice shows the first block of a page's
            // body on a page of its own, blank.
            writeText(row.name, QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1.css\"></head>"
                                               "<body><table><tr><td><h1>Quarterly report</h1>"
                                               "<img src=\"%1\" width=\"300\" height=\"300\">"
                                               "</td></tr></table></body></html>")
                                    .arg(row.target)
                                    .toUtf8());
        } else {
            ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral("-c"), QLatin1String(kLinkedDocxScript), path,
                                         row.target, placeholder}),
                      0);
        }
        route.clear();
        visits = 0;
        host->open(path);
        ASSERT_TRUE(waitForEnd());
        ASSERT_TRUE(route.has(kReady));
        settle();
        EXPECT_EQ(visits, 0);
        const QImage page = host->shownImage();
        ASSERT_FALSE(page.isNull());
        EXPECT_GT(pixelsLike(page, isDark), 0) << "the heading shows";
        EXPECT_EQ(pixelsLike(page, isMagenta), 0) << "the linked picture stays out";
    }
    // The office runs in a network of its own, where the system allows one.
    if (canLeaveNetwork()) {
        const std::vector<qint64> offices = officeProcesses();
        ASSERT_FALSE(offices.empty());
        for (qint64 pid : offices)
            EXPECT_NE(networkOf(pid), networkOf(QCoreApplication::applicationPid()));
    }
}

// A program killed while LibreOffice works for it (the kept office, which
// never ends by itself, and a conversion handed to it) leaves no LibreOffice
// process behind.
TEST(OfficeLifetime, AKilledProgramLeavesNoOfficeBehind)
{
    playertest::setUp();
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.docx.isEmpty());
    QTemporaryDir work;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(VELTO_OFFICE_CHILD), {docs.docx, work.path()});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                                180000));
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("converted"));
    // The kept office and the start that hands it the next conversion.
    std::vector<qint64> offices;
    ASSERT_TRUE(velto::test::WaitFor(
        [&] { return (offices = officeProcesses(child.processId())).size() >= 2; }, 60000));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    const auto allEnded = [&] {
        for (qint64 pid : offices)
            if (alive(pid))
                return false;
        return true;
    };
    EXPECT_TRUE(velto::test::WaitFor(allEnded, 10000));
    // Whatever a fault left behind goes with the test.
    for (qint64 pid : offices)
        if (alive(pid))
            ::kill(pid_t(pid), SIGKILL);
    // So does the pipe the killed office left in the shared temporary
    // folder, which the program's next office on that profile would remove.
    const QDir profiles(QDir(work.path()).filePath(QStringLiteral("profile")));
    for (const QFileInfo &profile : profiles.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        preview::officeprofile::removeOwnSocket(preview::officeprofile::pipePath(profile.absoluteFilePath()));
}

// ---- the office's pipe -------------------------------------------------------------

// The pipe of an office that ran is in /tmp for every local user to see.
// Another user who takes that name, listening or with a file, gets neither
// a connection nor a document's path, and conversions go on; the pipe of an
// office that ends, by our hand or by itself, is removed.
TEST(OfficePipe, ANameAnotherUserTookGetsNothing)
{
    playertest::setUp();
    const DocFixtures &docs = documents();
    ASSERT_FALSE(docs.docx.isEmpty());
    // A conversion handed to the other user's socket would wait for it.
    OfficeConverter::setTimeLimit(30000);
    struct Restore {
        ~Restore() { OfficeConverter::setTimeLimit(120000); }
    } restore;
    struct Row {
        const char *what;
        bool killed;
        bool listening;
    };
    const Row rows[] = {
        {"ended, then a listening socket", false, true},
        {"killed, then a listening socket", true, true},
        {"ended, then a file", false, false},
    };
    using Result = OfficeConverter::Result;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("profiles"));
        const QString out = work.filePath(QStringLiteral("out"));
        QDir().mkpath(folder);
        QDir().mkpath(out);
        OfficeInstance office(folder);
        QString pdf;
        // By itself, then handed to the office kept from then on.
        ASSERT_EQ(office.convert(docs.docx, out, {}, &pdf), Result::Converted);
        ASSERT_EQ(office.convert(docs.docx, out, {}, &pdf), Result::Converted);
        const qint64 pid = office.processId();
        ASSERT_GT(pid, 0);
        QString pipe;
        ASSERT_TRUE(velto::test::WaitFor([&] { return !(pipe = listeningPipeOf(pid)).isEmpty(); }, 60000));
        // Its profile is private, and named in its environment only, not on
        // the command line that every user can read.
        const QString url = environmentOf(pid, "UserInstallation");
        EXPECT_FALSE(commandLine(pid).contains("UserInstallation"));
        struct stat st {
        };
        EXPECT_FALSE(url.isEmpty());
        if (!url.isEmpty()) {
            const QString profile = QUrl(url).toLocalFile();
            EXPECT_TRUE(profile.startsWith(folder + QLatin1Char('/'))) << qPrintable(profile);
            ASSERT_EQ(::stat(QFile::encodeName(profile).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }

        if (row.killed) {
            ::kill(pid_t(pid), SIGKILL);
            ASSERT_TRUE(velto::test::WaitFor([&] { return !office.isRunning(); }, 10000));
        } else {
            office.end();
        }
        EXPECT_NE(::lstat(QFile::encodeName(pipe).constData(), &st), 0) << "the ended office's pipe is gone";

        // Another user takes the name.
        ForeignPipe foreign(pipe);
        if (row.listening) {
            ASSERT_TRUE(foreign.listen());
        } else {
            QFile file(pipe);
            ASSERT_TRUE(file.open(QIODevice::NewOnly));
            file.close();
            ASSERT_EQ(::chown(QFile::encodeName(pipe).constData(), nobody(), nobody()), 0);
        }
        EXPECT_EQ(office.convert(docs.docx, out, {}, &pdf), Result::Converted);
        // And once more, handed to the office kept again.
        EXPECT_EQ(office.convert(docs.docx, out, {}, &pdf), Result::Converted);
        office.end();
        EXPECT_EQ(foreign.connections(), 0);
        EXPECT_FALSE(foreign.received().contains(QFile::encodeName(QFileInfo(docs.docx).fileName())));
    }
}

} // namespace

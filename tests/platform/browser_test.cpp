// The browser layer against pages served on loopback by the test.

#include "browser/browserview.h"
#include "browser/enginecheck.h"

#include "pageserver.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineCertificateError>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>

#include <gtest/gtest.h>

using browser::BrowserView;
using velto::test::PageServer;

namespace
{

// Drives a real BrowserView through pages served on loopback and checks what it signals and shows:
// new windows, history, dialogs, document events, screen capture and refused certificates. The
// engine answers asynchronously, so loadAndWait and runScript spin the event loop until a signal
// or a callback arrives, and a trivial script serves as a round trip to the page. One application
// object is made on first use and has to exist before any view. The check for running as root
// works on plain values and loads no page.
constexpr int kLoadMs = 30000;

QApplication *app()
{
    static QApplication *instance = [] {
        // Has to be set before the application is constructed; Qt ignores it for an application
        // that already exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "browser_test";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return instance;
}

QString pageUrl(BrowserView &view)
{
    return view.locationUrl();
}

bool loadAndWait(BrowserView &view, const QString &url)
{
    // The spy is in place before the navigation starts, so a quick completion cannot be missed.
    QSignalSpy done(&view, &BrowserView::documentComplete);
    view.navigate(url);
    return done.wait(kLoadMs);
}

QVariant runScript(BrowserView &view, const QString &script)
{
    QVariant result;
    // A flag of its own, because a script may rightly yield an invalid value. If no answer comes
    // in time, the result is an invalid QVariant as well.
    bool answered = false;
    view.page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        answered = true;
    });
    (void)QTest::qWaitFor([&] { return answered; }, kLoadMs);
    return result;
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.setPage("/a", "<html><head><title>A</title></head><body>page a</body></html>");
        server.setPage("/b", "<html><head><title>B</title></head><body>page b</body></html>");
        view.resize(640, 480);
        view.show();
    }

    // The application comes before every widget of the fixture.
    bool appReady = (app(), true);
    // Declared before the view and so destroyed after it: the view never outlives the server of
    // its pages.
    PageServer server;
    BrowserView view;
};

// The host's rule for new windows: web addresses load in the view itself,
// anything else only from an active "javascript:" anchor.
void hostRule(BrowserView &view, const QString &url, int *answer)
{
    // QUrl gives the scheme in lower case, so HTTP: in capitals matches as well.
    const QString scheme = QUrl(url).scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The address is loaded here while the request for a window is refused, so the link ends
        // up in the existing view.
        view.navigate(url);
        *answer = browser::Refuse;
        // Without this return the last line would overwrite the refusal.
        return;
    }
    *answer = browser::AllowIfJavascriptAnchor;
}

TEST_F(BrowserTest, NewWindowRule)
{
    struct Row {
        const char *name;
        QByteArray body;   // the element with id "x" is focused and clicked
        bool opens;        // a window of its own opens
        const char *lands; // path the view shows afterwards
    };
    const Row rows[] = {
        {"http link to a new window loads in the view", "<a id=x target=_blank href=\"/b\">b</a>", false,
         "/b"},
        {"mailto link is refused", "<a id=x target=_blank href=\"mailto:nobody@example.invalid\">m</a>",
         false, "/start"},
        {"active javascript anchor may open",
         "<a id=x href=\"javascript:void(window.open('about:blank'))\">j</a>", true, "/start"},
        {"script without the anchor is refused",
         "<button id=x onclick=\"window.open('about:blank')\">o</button>", false, "/start"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row replaces the same page and loads it afresh, so a row that went to /b does not
        // affect the next.
        server.setPage("/start", "<html><body>" + row.body + "</body></html>");
        ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/start"))));
        QStringList asked;
        // The connection is kept so that it can be cut at the end of the row. The rule refers to
        // this row's own list, and rules left over from earlier rows would also answer.
        auto rule =
            QObject::connect(&view, &BrowserView::newWindow, &view, [&](const QString &url, int *answer) {
                asked << url;
                hostRule(view, url, answer);
            });
        QSignalSpy opened(&view, &BrowserView::windowOpened);
        // Focusing first makes the element the active one, which is what the anchor rule looks at.
        // The button gets the focus too, but it is no javascript: anchor, so its window is
        // refused.
        runScript(view, QStringLiteral("var x = document.getElementById('x'); x.focus(); x.click(); 1"));
        // The click's effect may come after the script has returned, so the request itself is
        // waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, kLoadMs));
        if (row.opens) {
            ASSERT_TRUE(opened.wait(kLoadMs));
            auto *window = opened.first().first().value<BrowserView *>();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isWindow());
            // Closed here so that the window is not left on screen during the later rows.
            window->close();
        } else {
            // The anchor test answers within one script round trip; one more
            // round trip after it shows whether a window came.
            runScript(view, QStringLiteral("1"));
            runScript(view, QStringLiteral("1"));
            EXPECT_TRUE(opened.isEmpty());
        }
        // The rows that stay on /start pass at once; the http row needs time for its navigation to
        // reach /b.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.url().path() == QLatin1String(row.lands); }, kLoadMs))
            << view.url().toString().toStdString();
        QObject::disconnect(rule);
    }
}

// As root the engine ends the process unless its sandbox is off; the page
// asks the same question first. The rows are what the engine did when tried
// as root.
TEST(EngineCheck, RootWithoutTheSandboxSwitchedOffIsRefused)
{
    const std::optional<QString> unset;
    struct Row {
        const char *name;
        bool root;
        // A value that is set takes the place of the engine arguments: with the same arguments,
        // the row without flags is accepted and the row with flags set is refused.
        std::optional<QString> flags;
        // The first entry is the program's name. The switch counts only when it comes after
        // --webEngineArgs; before that it belongs to the program.
        QStringList arguments;
        bool disabled;
        bool refused;
    };
    // The flag rows fix how the text is split and matched. Whole words count, so --no-sandboxing
    // is no match; one dash or an added value still matches; spaces separate words, even two in a
    // row, but a tab does not, which makes the tab row a single unknown word.
    const Row rows[] = {
        {"an ordinary user", false, unset, {"velto"}, false, false},
        {"root", true, unset, {"velto"}, false, true},
        {"root, other flags", true, QStringLiteral("--disable-gpu --no-sandboxing"), {"velto"}, false, true},
        {"root, among the flags",
         true,
         QStringLiteral("--disable-gpu  --no-sandbox"),
         {"velto"},
         false,
         false},
        {"root, one dash and a value", true, QStringLiteral("-no-sandbox=0"), {"velto"}, false, false},
        {"root, flags apart by a tab",
         true,
         QStringLiteral("--disable-gpu\t--no-sandbox"),
         {"velto"},
         false,
         true},
        {"root, an argument for the program", true, unset, {"velto", "--no-sandbox"}, false, true},
        {"root, an argument for the engine",
         true,
         unset,
         {"velto", "--webEngineArgs", "--no-sandbox"},
         false,
         false},
        {"root, set flags hide the arguments",
         true,
         QStringLiteral(""),
         {"velto", "--webEngineArgs", "--no-sandbox"},
         false,
         true},
        {"root, the sandbox disabled", true, unset, {"velto"}, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Everything the decision needs is handed over in this struct, so the rows can describe
        // root without the test running as root.
        browser::EngineStart start;
        start.root = row.root;
        start.flags = row.flags;
        start.arguments = row.arguments;
        start.sandboxDisabled = row.disabled;
        EXPECT_EQ(browser::engineRefuses(start), row.refused);
    }
}

TEST_F(BrowserTest, NoContextMenu)
{
    // The handler changes the title, which tells the test that the page has seen the request for a
    // menu. The tall body makes sure that the click lands on it.
    server.setPage("/menu", "<html><body style='height:2000px' "
                            "oncontextmenu=\"document.title='asked'\">menu</body></html>");
    ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/menu"))));
    // The child widget that takes the view's input; events sent to the view itself would not reach
    // the page.
    QWidget *target = view.focusProxy();
    ASSERT_NE(target, nullptr);
    // The render widget takes input a little after the load ends: right-click
    // until the page has seen one, so a menu would be up by now.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 50));
            // The simulated click sends only the button events, so the menu event is added by
            // hand.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(50, 50),
                                   target->mapToGlobal(QPoint(50, 50)));
            QApplication::sendEvent(target, &menu);
            // Waits a short while for this attempt; on failure the outer wait clicks again.
            return QTest::qWaitFor([&] { return view.title() == QLatin1String("asked"); }, 200);
        },
        kLoadMs));
    runScript(view, QStringLiteral("1"));
    // A menu is a window of its own, so it is looked for among the top-level widgets and not below
    // the view.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu *>(w) && w->isVisible());
}

TEST_F(BrowserTest, NavigationEventsAndHistoryState)
{
    server.setPage("/frames",
                   "<html><body><iframe src=\"/a\"></iframe><iframe src=\"/b\"></iframe></body></html>");
    QSignalSpy located(&view, &BrowserView::navigateComplete);
    // Holds the last value announced for each command. A command that was never announced reads as
    // false.
    QMap<long, bool> state;
    QObject::connect(&view, &BrowserView::commandStateChange, &view,
                     [&](long command, bool enable) { state[command] = enable; });

    // Three documents load here, the page and its two frames, which is what puts the location
    // check below to the test.
    ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/frames"))));
    ASSERT_FALSE(located.isEmpty());
    // Frames completing report the top-level location, never their own.
    for (const auto &args : located)
        EXPECT_EQ(args.first().toString(), server.url(QStringLiteral("/frames")));
    EXPECT_FALSE(state.value(browser::NavigateBack));
    EXPECT_FALSE(state.value(browser::NavigateForward));

    ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/a"))));
    EXPECT_EQ(located.last().first().toString(), server.url(QStringLiteral("/a")));
    // With two entries in the history and the second one shown, only going back is possible.
    EXPECT_TRUE(state.value(browser::NavigateBack));
    EXPECT_FALSE(state.value(browser::NavigateForward));

    // Made after both loads, so the waits below react only to the moves through history.
    QSignalSpy done(&view, &BrowserView::documentComplete);
    view.goBack();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(pageUrl(view), server.url(QStringLiteral("/frames")));
    EXPECT_FALSE(state.value(browser::NavigateBack));
    EXPECT_TRUE(state.value(browser::NavigateForward));

    view.goForward();
    // Each wait needs a new signal, so the completion from going back cannot satisfy this one.
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(pageUrl(view), server.url(QStringLiteral("/a")));
    EXPECT_EQ(view.documentTitle(), QStringLiteral("A"));
}

TEST_F(BrowserTest, SilentModeHidesDialogsUntilSwitchedOff)
{
    server.setPage("/alert", "<html><body><script>alert('hello')</script>alert</body></html>");
    // Silent is how a new view starts; the test relies on that and does not set it.
    ASSERT_TRUE(view.silent());
    ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/alert"))));
    // The load could complete only because the alert was answered without a dialog; the counter is
    // the trace it leaves.
    EXPECT_EQ(view.browserPage()->suppressedDialogs(), 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog *>(w) && w->isVisible());

    view.setSilent(false);
    // The alert runs its own modal loop: a timer inside that loop closes it.
    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        // Rejecting the dialog ends its modal loop, and the page's script, halted in alert, can go
        // on. The timer keeps firing, so it does not matter when the dialog appears.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown = true;
            dialog->reject();
        }
    });
    closer.start(20);
    QSignalSpy done(&view, &BrowserView::documentComplete);
    // Loading the same page again runs its alert a second time, now with dialogs allowed.
    view.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown && !done.isEmpty(); }, kLoadMs));
    // Still the one from the silent load: a dialog that was shown is not counted as suppressed.
    EXPECT_EQ(view.browserPage()->suppressedDialogs(), 1);
}

TEST_F(BrowserTest, DocumentEventsAndCapture)
{
    // The height leaves ample room to scroll by 480, and the missing margin with a plain red
    // background gives the capture a known colour at any scroll position.
    server.setPage("/long",
                   "<html><body style='margin:0;background:#ff0000;height:5000px'>long</body></html>");
    ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/long"))));
    QSignalSpy events(&view, &BrowserView::documentEvent);
    // Searches by id, since other document events may be recorded in between.
    auto seen = [&](int id) {
        for (const auto &args : events)
            if (args.first().toInt() == id)
                return true;
        return false;
    };

    view.scrollBy(480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen(browser::DispidScroll); }, kLoadMs));
    EXPECT_EQ(runScript(view, QStringLiteral("window.scrollY")).toInt(), 480);

    QWidget *target = view.focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
    // Checked without waiting: the press has to be reported while the input event is being
    // delivered, not after an answer from the page. The wheel below is held to the same.
    EXPECT_TRUE(seen(browser::DispidMouseDown));
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_TRUE(seen(browser::DispidMouseWheel));

    QImage image;
    // A capture may be empty or show an older frame until the page is painted, so it is repeated
    // until the red arrives.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            image = view.capture();
            return !image.isNull() && image.pixelColor(10, 10) == QColor(255, 0, 0);
        },
        kLoadMs));
    // The image is in device pixels: at a ratio of 2, a view of 640 x 480 gives 1280 x 960.
    EXPECT_EQ(image.size(), view.size() * view.devicePixelRatio());
}

// An https server on loopback whose certificate is self-signed, made for the
// run in a temporary folder. It answers "GET" on its error stream for every
// request that reaches it through the TLS handshake.
class SelfSignedServer
{
public:
    // Makes the key and certificate first, since the server loads both on starting, then runs the
    // server and reads its port. Any step that fails or takes too long gives false.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // The key is written without a passphrase so that the server can load it unattended. The
        // certificate names the address that url() uses, so a wrong host name is not what the
        // engine objects to.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(kLoadMs) || openssl.exitCode() != 0)
            return false;
        // Asks for port 0 and prints the port it was given only once the socket is wrapped in TLS.
        // The usual request log is silenced so that it does not mix with the GET marks on the
        // error stream.
        static const char script[] = R"(
import http.server, ssl, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sys.stderr.write("GET\n"); sys.stderr.flush()
        body = b"<html><head><title>secret</title></head><body>secret</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(script), cert, key});
        if (!m_server.waitForStarted(kLoadMs))
            return false;
        // The printed line is also the sign that the server is listening; before it there is no
        // port to connect to.
        if (!QTest::qWaitFor([&] { return m_server.canReadLine(); }, kLoadMs))
            return false;
        // Text that is not a number becomes 0 and so counts as a failed start.
        m_port = m_server.readLine().trimmed().toInt();
        return m_port > 0;
    }
    ~SelfSignedServer()
    {
        // The server loops for ever and has to be killed. Waiting for its end comes before the
        // members go, among them the folder with its key.
        m_server.kill();
        m_server.waitForFinished(kLoadMs);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }
    // Requests that got through the handshake so far.
    int requests()
    {
        // Each read empties the stream, so the output is collected and counted as a whole; a mark
        // split between two reads is still found.
        m_log += m_server.readAllStandardError();
        return int(m_log.count("GET\n"));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QByteArray m_log;
    int m_port = 0;
};

TEST_F(BrowserTest, CertificateErrorsAreRefusedSilentOrNot)
{
    SelfSignedServer https;
    ASSERT_TRUE(https.start());
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        // Starts each pass from a known page, so the title cannot be left over from the pass
        // before.
        ASSERT_TRUE(loadAndWait(view, server.url(QStringLiteral("/a"))));
        view.setSilent(silent);
        int errors = 0;
        auto seen = QObject::connect(view.page(), &QWebEnginePage::certificateError, &view,
                                     [&](const QWebEngineCertificateError &) { ++errors; });
        // A refused load still ends with loadFinished, carrying false, so this signal shows the
        // failure as well as the end.
        QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
        view.navigate(https.url());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kLoadMs));
        // The handler counts into a variable of this pass, so it is removed before the pass ends.
        QObject::disconnect(seen);
        EXPECT_GE(errors, 1);
        EXPECT_FALSE(finished.first().first().toBool());
        // Nothing of the page reached the view, and nobody was asked.
        EXPECT_EQ(https.requests(), 0);
        EXPECT_NE(view.documentTitle(), QStringLiteral("secret"));
        EXPECT_NE(runScript(view, QStringLiteral("document.body ? document.body.innerText : ''")).toString(),
                  QStringLiteral("secret"));
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog *>(w) && w->isVisible());
    }
}

} // namespace

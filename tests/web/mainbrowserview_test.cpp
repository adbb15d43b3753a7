// The web page against pages served on loopback by the test: the URL line,
// the go/refresh button, back and forward, the history records, silent mode
// for local addresses, the page's rule for new windows and page titles in
// the popups.

#include "appmodule.h"
#include "browser/browserview.h"
#include "chtmlpageitem.h"
#include "favoritedialog.h"
#include "historydialog.h"
#include "htmliteminfo.h"
#include "mainbrowserview.h"
#include "ui_mainbrowserview.h"
#include "utilities.h"

#include "librarytestenv.h"
#include "netns.h"
#include "openwatch.h"
#include "pageserver.h"
#include "shelltestenv.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A LAN of two hosts gives this one an address of its own, whose subnet the
// page treats as local.
const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kLoadMs = 30000;
// How long a window is given to show a load that must not come.
constexpr int kSettleMs = 10000;

using librarytest::sqlite;
using velto::test::OpenTripwire;
using velto::test::PageServer;

// The characters a label shows: its text, read as markup where Qt would.
QString shownText(const QLabel *label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

class WebPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setHomePage(QString());
        server = std::make_unique<PageServer>();
        server->setPage("/a", "<html><head><title>A</title></head><body>a</body></html>");
        server->setPage("/b", "<html><head><title>B</title></head><body>b</body></html>");
        page = std::make_unique<MainBrowserView>(nullptr);
        page->resize(1024, 534);
        page->show();
        ASSERT_NE(page->browserView(), nullptr);
        QSignalSpy blank(page->browserView(), &browser::BrowserView::documentComplete);
        ASSERT_TRUE(blank.wait(kLoadMs));
        // The records pass through the test on their way to the history
        // popup, which frees them.
        QObject::disconnect(&*page, &MainBrowserView::sigHtmlPageAddToHistory, page->historyDialog(),
                            nullptr);
        QObject::connect(&*page, &MainBrowserView::sigHtmlPageAddToHistory, &*page,
                         [this](HtmlItemInfo *item) {
                             history << item->url();
                             page->historyDialog()->onHtmlPageAdded(item);
                         });
    }

    void TearDown() override
    {
        page.reset();
        hub.reset();
    }

    bool go(const QString &url)
    {
        QSignalSpy done(page->browserView(), &browser::BrowserView::documentComplete);
        page->onNavigate(url);
        return done.wait(kLoadMs);
    }

    QString a() const { return server->url(QStringLiteral("/a")); }

    std::unique_ptr<AppModule> hub;
    std::unique_ptr<PageServer> server;
    std::unique_ptr<MainBrowserView> page;
    QStringList history;
};

TEST_F(WebPageTest, UrlLineTakesTheTypedTextAsThePageAlwaysHas)
{
    struct Row {
        const char *typed;
        const char *shown;
    };
    const Row rows[] = {
        {"Example.INVALID/Path?Q=1", "http://example.invalid/path?q=1"},
        {"ABOUT:BLANK", "about:blank"},
        {"HTTPS://Example.invalid", "https://example.invalid"},
        {"ftp://example.invalid/file", "http://ftp://example.invalid/file"},
    };
    Ui::MainBrowserView *ui = page->form();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        ui->lineEdit->clear();
        QTest::keyClicks(ui->lineEdit, QString::fromLatin1(row.typed));
        EXPECT_TRUE(page->goMode());
        EXPECT_EQ(ui->go_refreshBtn->property("value").toString(), QStringLiteral("0"));
        QTest::keyClick(ui->lineEdit, Qt::Key_Return);
        EXPECT_EQ(ui->lineEdit->text(), QString::fromLatin1(row.shown));
    }
    EXPECT_EQ(ui->lineEdit->maxLength(), 2047);
    ui->lineEdit->setText(QString(3000, QLatin1Char('x')));
    EXPECT_EQ(ui->lineEdit->text().size(), 2047);
}

TEST_F(WebPageTest, GoRefreshBackForwardAndTheTopLevelLocation)
{
    Ui::MainBrowserView *ui = page->form();
    EXPECT_FALSE(ui->prevBtn->isEnabled());
    EXPECT_FALSE(ui->nextBtn->isEnabled());
    // After the first page the button reloads; typing turns it back to go.
    EXPECT_FALSE(page->goMode());
    ui->lineEdit->clear();
    QTest::keyClicks(ui->lineEdit, a());
    EXPECT_TRUE(page->goMode());
    QSignalSpy done(page->browserView(), &browser::BrowserView::documentComplete);
    ui->go_refreshBtn->click();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(ui->lineEdit->text(), a());
    EXPECT_FALSE(page->goMode());
    EXPECT_EQ(ui->go_refreshBtn->property("value").toString(), QStringLiteral("1"));
    EXPECT_TRUE(ui->prevBtn->isEnabled());

    // A click in refresh mode reloads: the server sees the page again.
    const int before = server->requests("/a");
    ui->go_refreshBtn->click();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(server->requests("/a"), before + 1);

    server->setPage("/frames",
                    "<html><body><iframe src=\"/a\"></iframe><iframe src=\"/b\"></iframe></body></html>");
    ASSERT_TRUE(go(server->url(QStringLiteral("/frames"))));
    EXPECT_EQ(ui->lineEdit->text(), server->url(QStringLiteral("/frames")));
    ui->prevBtn->click();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(ui->lineEdit->text(), a());
    EXPECT_TRUE(ui->nextBtn->isEnabled());
    ui->nextBtn->click();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_FALSE(ui->nextBtn->isEnabled());
}

TEST_F(WebPageTest, HistoryRecordsOneVisitPerPage)
{
    // The blank page of the first show was never recorded.
    EXPECT_TRUE(history.isEmpty());
    ASSERT_TRUE(go(a()));
    QSignalSpy done(page->browserView(), &browser::BrowserView::documentComplete);
    page->browserView()->refresh();
    ASSERT_TRUE(done.wait(kLoadMs));
    EXPECT_EQ(history, QStringList{a()});
    ASSERT_TRUE(go(QStringLiteral("about:blank")));
    ASSERT_TRUE(go(a()));
    EXPECT_EQ(history, (QStringList{a(), a()}));
    // The history popup stored it.
    EXPECT_EQ(sqlite(appDataFolder() + QStringLiteral("/Velto.db"),
                     QStringLiteral("SELECT url, title FROM HistoryClip")),
              a() + QStringLiteral("|A"));
}

TEST_F(WebPageTest, LocalSubnetAddressesLetThePageShowItsDialogs)
{
    const QStringList local = localIPv4Addresses();
    ASSERT_FALSE(local.isEmpty());
    PageServer lanServer{QHostAddress(local.first())};
    lanServer.setPage("/alert", "<html><body><script>alert('hi')</script></body></html>");
    ASSERT_TRUE(page->browserView()->silent());
    page->form()->lineEdit->setText(QStringLiteral("http://192.0.2.1/"));
    page->loadPage();
    EXPECT_TRUE(page->browserView()->silent());

    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown = true;
            dialog->reject();
        }
    });
    closer.start(20);
    page->form()->lineEdit->setText(lanServer.url(QStringLiteral("/alert")));
    page->loadPage();
    EXPECT_FALSE(page->browserView()->silent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, kLoadMs));
}

TEST_F(WebPageTest, BookmarkingTheBlankPageAndTheCurrentAddress)
{
    QStringList added;
    QObject::disconnect(&*page, &MainBrowserView::sigHtmlPageAddToFavorite, page->favoriteDialog(), nullptr);
    QObject::connect(&*page, &MainBrowserView::sigHtmlPageAddToFavorite, &*page, [&](HtmlItemInfo *item) {
        added << item->url() + QLatin1Char('|') + item->title();
        delete item;
    });
    QSignalSpy current(&*page, &MainBrowserView::sigGetCurUrlRet);
    page->onAddToFavorite();
    ASSERT_TRUE(go(a()));
    page->onAddToFavorite();
    page->onGetCurUrl();
    EXPECT_EQ(added, (QStringList{QStringLiteral("about:blank|aboutblank"), a() + QStringLiteral("|A")}));
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.first().first().toString(), a());
}

TEST_F(WebPageTest, NewWindowsFollowThePagesRule)
{
    struct Row {
        const char *name;
        QByteArray body;   // the element with id "x" is focused and clicked
        bool opens;        // a window of its own opens
        const char *lands; // the path the page and its URL line show afterwards
    };
    const Row rows[] = {
        {"a web address aimed at a new window loads in the page", "<a id=x target=_blank href=\"/b\">b</a>",
         false, "/b"},
        {"a mail address is refused", "<a id=x target=_blank href=\"mailto:nobody@example.invalid\">m</a>",
         false, "/start"},
        {"an active javascript anchor may open one",
         "<a id=x href=\"javascript:void(window.open('about:blank'))\">j</a>", true, "/start"},
        // Only the scheme makes a web address: a page that merely mentions
        // http must not reach the page, where the engine never lets a page
        // open it by itself.
        {"a data: page that mentions http is refused",
         "<a id=x target=_blank href=\"data:text/html,http\">d</a>", false, "/start"},
        {"the program's own resources are refused",
         "<a id=x target=_blank href=\"qrc:/PC_Web/images/PC_Web/go_n.png?http\">q</a>", false, "/start"},
    };
    browser::BrowserView *view = page->browserView();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server->setPage("/start", "<html><body>" + row.body + "</body></html>");
        ASSERT_TRUE(go(server->url(QStringLiteral("/start"))));
        QSignalSpy asked(view, &browser::BrowserView::newWindow);
        QSignalSpy opened(view, &browser::BrowserView::windowOpened);
        QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
        bool clicked = false;
        view->page()->runJavaScript(
            QStringLiteral("var x = document.getElementById('x'); x.focus(); x.click(); 1"),
            [&](const QVariant &) { clicked = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicked && !asked.isEmpty(); }, kLoadMs));
        if (row.opens) {
            ASSERT_TRUE(opened.wait(kLoadMs));
            auto *window = opened.first().first().value<browser::BrowserView *>();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isWindow());
            window->close();
        }
        const QString lands = server->url(QLatin1String(row.lands));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().toString() == lands; }, kLoadMs))
            << view->url().toString().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->form()->lineEdit->text() == lands; }, kLoadMs));
        if (!row.opens) {
            // The anchor test answers within one script round trip; two more
            // show whether a window came after all, and whether the page
            // started loading what the window was asked for (the start of a
            // load is reported before a script's answer comes back).
            for (int i = 0; i < 2; ++i) {
                bool answered = false;
                view->page()->runJavaScript(QStringLiteral("1"), [&](const QVariant &) { answered = true; });
                ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kLoadMs));
            }
            EXPECT_TRUE(opened.isEmpty());
            if (qstrcmp(row.lands, "/start") == 0) {
                EXPECT_TRUE(started.isEmpty()) << view->url().toString().toStdString();
            }
        }
    }
}

// A page's own "javascript:" anchor may open a window, which the host then
// loads itself: a web address or the blank page, never a data: page or one of
// the program's own resources, whatever the anchor asks for.
TEST_F(WebPageTest, AnchorWindowsLoadOnlyWebAddressesAndTheBlankPage)
{
    struct Row {
        const char *name;
        const char *opens; // what the anchor's script opens
        bool loads;        // the window loads it
    };
    const Row rows[] = {
        {"the blank page", "about:blank", true},
        {"a data: page", "data:text/html,<title>data</title>http", false},
        {"a data: page in capitals", "DATA:text/html,<title>data</title>", false},
        {"the program's own resources", "qrc:/PC_Web/images/PC_Web/go_n.png", false},
    };
    browser::BrowserView *view = page->browserView();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server->setPage("/start", QByteArray("<html><body><a id=x href=\"javascript:void(window.open('") +
                                      row.opens + "'))\">j</a></body></html>");
        ASSERT_TRUE(go(server->url(QStringLiteral("/start"))));
        // The window's page as it is handed over: a load the host starts
        // shows in its URL at once, its end comes later from the engine.
        std::unique_ptr<QSignalSpy> finished;
        QUrl atOpen;
        browser::BrowserView *window = nullptr;
        auto watch = QObject::connect(
            view, &browser::BrowserView::windowOpened, view, [&](browser::BrowserView *opened) {
                window = opened;
                atOpen = opened->page()->url();
                finished = std::make_unique<QSignalSpy>(opened->page(), &QWebEnginePage::loadFinished);
            });
        view->page()->runJavaScript(
            QStringLiteral("var x = document.getElementById('x'); x.focus(); x.click(); 1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window != nullptr; }, kLoadMs));
        QObject::disconnect(watch);
        if (row.loads) {
            EXPECT_EQ(atOpen, QUrl(QLatin1String(row.opens)));
        } else {
            // A data: page that the host loads shows neither in the URL at
            // once nor within a script round trip: the window gets a while
            // to finish a load, and is then asked what its loads came to.
            (void)QTest::qWaitFor([&] { return !finished->isEmpty(); }, kSettleMs);
            for (const QList<QVariant> &end : std::as_const(*finished))
                EXPECT_FALSE(end.first().toBool()) << window->url().toString().toStdString();
            EXPECT_NE(window->url().scheme(), QLatin1String("data"))
                << window->url().toString().toStdString();
            EXPECT_NE(window->title(), QLatin1String("data"));
        }
        finished.reset();
        window->close();
    }
}

TEST_F(WebPageTest, TitlesShowAsTheirCharactersAcrossARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString title =
        QStringLiteral("<img src=\"%1\"><img src=\"/dev/zero\"> & <b>bold</b>").arg(picture);
    OpenTripwire tripwire(QFile::encodeName(picture).toStdString(),
                          "A file named in a page title was opened: the title was read as markup.");
    ASSERT_TRUE(tripwire.armed);
    server->setPage("/markup", "<html><head><title>" + title.toHtmlEscaped().toUtf8() +
                                   "</title></head><body>m</body></html>");
    ASSERT_TRUE(go(server->url(QStringLiteral("/markup"))));
    ASSERT_EQ(page->browserView()->documentTitle(), title);
    page->onAddToFavorite();

    // The program starts again over the rows it stored.
    page.reset();
    hub.reset();
    hub = std::make_unique<AppModule>();
    ASSERT_TRUE(hub->init());
    page = std::make_unique<MainBrowserView>(nullptr);
    page->resize(1024, 534);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));

    struct Row {
        const char *name;
        QPushButton *button;
        HtmlPageListDialog *popup;
        QListWidget *list;
    };
    const Row rows[] = {
        {"bookmarks", page->form()->favoriteBtn, page->favoriteDialog(),
         page->favoriteDialog()->favoriteListWidget},
        {"history", page->form()->historyBtn, page->historyDialog(),
         page->historyDialog()->historyListWidget},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bool ran = false;
        shelltest::onceModal<HtmlPageListDialog>([&](HtmlPageListDialog *popup) {
            ran = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
            ASSERT_EQ(popup, row.popup);
            ASSERT_EQ(row.list->count(), 1);
            auto *item = static_cast<CHtmlPageItem *>(row.list->item(0));
            EXPECT_EQ(item->title, title);
            // The row, painted: the title's own characters, cut to its width.
            (void)popup->grab();
            QString shown = shownText(item->titleLabel);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("<img src=\""))) << shown.toStdString();
            if (shown.endsWith(QChar(0x2026)))
                shown.chop(1);
            EXPECT_TRUE(title.startsWith(shown)) << shown.toStdString();
            // The tool tip shows the whole title.
            QLabel *label = item->titleLabel;
            const QPoint at = label->rect().center();
            QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
            QApplication::sendEvent(label, &help);
            QLabel *tip = nullptr;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                            tip = qobject_cast<QLabel *>(w);
                    return tip != nullptr;
                },
                kLoadMs));
            if (tip) {
                (void)tip->grab();
                EXPECT_EQ(shownText(tip), title);
            }
            QToolTip::hideText();
            popup->onClose();
        });
        QTest::mouseClick(row.button, Qt::LeftButton);
        EXPECT_TRUE(ran);
    }
}

} // namespace

#include "previewhost.h"

#include "keystore/keystore.h"
#include "preview/officeconverter.h"
#include "preview/officeinstance.h"
#include "preview/pageview.h"
#include "preview/pdfdocument.h"
#include "preview/previewclass.h"
#include "regularfile.h"
#include "uistringtable.h"
#include "utilities.h"
#include "debugoutput/debugoutput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

PreviewHost *g_previewHost = nullptr;
// Hosts alive, of any kind: the work folder is theirs while one exists.
std::atomic<int> g_hostCount{0};

// A semaphore count beyond this is lost: the request flag stays set and is
// served at a later wake-up.
constexpr int kMaxWakeCount = 100;
constexpr int kOpenDelayMs = 50;

// Sub-folder of the private temporary folder for LibreOffice's profile and
// the PDFs it makes.
const char kPreviewFolder[] = "velto_temp_preview";

bool isDelayedSuffix(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

// Messages go to the application object: the program's native messages all
// reach the main window through it, whichever window they were meant for.
void postPlain(quint32 message)
{
    nativemsg::postMessage(QCoreApplication::instance(), message, 0, 0);
}

void postWithPath(quint32 message, const QString &path)
{
    nativemsg::postTextMessage(QCoreApplication::instance(), message, path.toUtf8());
}

preview::Previewer previewerFor(const QString &path)
{
    KeyStore store;
    store.LoadDefault();
    return preview::previewerForPath(store, path);
}

QString previewFolder()
{
    const QString temp = tempFolderPath();
    if (temp.isEmpty())
        return QString();
    const QString folder = temp + QLatin1String(kPreviewFolder);
    return QDir().mkpath(folder) ? folder : QString();
}

std::unique_ptr<QTemporaryDir> makeFolder(const char *prefix)
{
    const QString parent = previewFolder();
    if (parent.isEmpty())
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') + QLatin1String(prefix) +
                                                  QStringLiteral("-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    return folder;
}

// A regular file of at most kMaxTextBytes: its size is checked before it is
// read (the text view lays a text out on the GUI thread, about a quarter of
// a second for each MiB on a busy machine), and a link, a pipe or a device
// is never opened.
bool readText(const QString &path, QString *text)
{
    const RegularFile file(path);
    if (!file.isOpen() || file.size() > PreviewHost::kMaxTextBytes)
        return false;
    // A file that grew since the check is still read no further.
    QByteArray bytes(PreviewHost::kMaxTextBytes + 1, Qt::Uninitialized);
    const size_t got = file.read(0, reinterpret_cast<uint8_t *>(bytes.data()), size_t(bytes.size()));
    if (got > size_t(PreviewHost::kMaxTextBytes))
        return false;
    bytes.truncate(qsizetype(got));
    *text = QString::fromUtf8(bytes);
    return true;
}

// Poppler opens a PDF by its name: it is handed the name of the descriptor
// opened here, without waiting and on a regular file only, so that a FIFO that
// has taken a document's name holds neither the GUI thread nor the worker.
// Poppler keeps a descriptor of its own from then on.
bool loadPdf(preview::PdfDocument &doc, const QString &path)
{
    const RegularFile file(path);
    return file.isOpen() && doc.load(QString::fromStdString(file.descriptorName()));
}

// Whether `text` holds a run of more than `limit` characters without a
// space: the text view looks for a word boundary to break such a line at,
// which takes time that grows with the square of its length (a minute for a
// MiB).
bool hasLongRun(const QString &text, int limit)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

using OfficeResult = preview::OfficeConverter::Result;

} // namespace

// The private folder of LibreOffice's profile, made at the first conversion
// and kept for the worker's life (a fresh profile costs LibreOffice seconds
// to set up), and the office kept running on it, which ends before its
// profile goes.
struct WorkerOffice {
    std::unique_ptr<QTemporaryDir> profile;
    std::unique_ptr<preview::OfficeInstance> instance;
};

namespace
{

// Converts `path` on the worker into a fresh folder, handed back with the
// PDF. A newer open and the end of the worker cancel it.
OfficeResult convertOnWorker(PreviewRequest *request, const QString &path, quint64 generation,
                             WorkerOffice &office, std::shared_ptr<QTemporaryDir> *output, QString *pdfPath)
{
    if (preview::OfficeConverter::program().isEmpty())
        return OfficeResult::NoConverter;
    if (!office.profile)
        office.profile = makeFolder("profile");
    if (office.profile && !office.instance)
        office.instance = std::make_unique<preview::OfficeInstance>(office.profile->path());
    std::shared_ptr<QTemporaryDir> folder = makeFolder("convert");
    if (!office.instance || !folder)
        return OfficeResult::Failed;
    // LibreOffice runs outside handlerMutex: the GUI thread's opens do not
    // wait for it.
    const auto cancelled = [request, generation] {
        return request->quitRequested.load() || request->latestGeneration.load() != generation;
    };
    const OfficeResult outcome = office.instance->convert(path, folder->path(), cancelled, pdfPath);
    if (outcome == OfficeResult::Converted)
        *output = folder;
    return outcome;
}

} // namespace

HandlerObjects::HandlerObjects() = default;
HandlerObjects::~HandlerObjects() = default;

// ---- construction ------------------------------------------------------------

PreviewHost::PreviewHost()
{
    ++g_hostCount;
    openTimer.setSingleShot(true);
    openTimer.setInterval(kOpenDelayMs);
    connect(&openTimer, &QTimer::timeout, this, &PreviewHost::onRealOpen);
    guiRenderTimer.setSingleShot(true);
    guiRenderTimer.setInterval(0);
    connect(&guiRenderTimer, &QTimer::timeout, this, &PreviewHost::renderGuiPage);
}

PreviewHost::~PreviewHost()
{
    stopWorker();
    // The worker ends before the request record and the mutexes go.
    if (worker.joinable())
        worker.join();
    release();
    if (g_previewHost == this)
        g_previewHost = nullptr;
    --g_hostCount;
}

void PreviewHost::emptyWorkFolder()
{
    if (g_hostCount.load() > 0)
        return;
    const QString temp = tempFolderPath();
    if (temp.isEmpty())
        return;
    const QString folder = temp + QLatin1String(kPreviewFolder);
    // A link in its place is removed as a link; links inside are never
    // followed either.
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

PreviewHost *PreviewHost::instance()
{
    if (!g_previewHost) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "create new PreviewHost";
        g_previewHost = new PreviewHost();
    } else {
        qCDebug(veltoDebug) << "dovra log:"
                            << "PreviewHost has exist";
    }
    return g_previewHost;
}

PreviewHost *PreviewHost::existingInstance()
{
    return g_previewHost;
}

void PreviewHost::destroyInstance()
{
    delete g_previewHost;
    g_previewHost = nullptr;
}

void PreviewHost::buildPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *view = new preview::PageView(page);
    layout->addWidget(view);
    connect(view, &preview::PageView::turnRequested, this, &PreviewHost::turnPage);
    auto *text = new QPlainTextEdit(page);
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("document text"));
    text->hide();
    layout->addWidget(text);
    // Whoever gives the page the keyboard gives it to what shows the document.
    page->setFocusProxy(view);
}

bool PreviewHost::create(QWidget *container)
{
    if (!container)
        return false;
    if (stack)
        release();
    hostWidget = container;
    stack = new QStackedWidget(container);
    stack->setObjectName(QStringLiteral("m_StackedWidget"));
    const struct {
        QPointer<QWidget> *page;
        const char *name;
        bool document;
    } pages[] = {
        {&officePage, "m_wtPageOffice0", true},
        {&pdfPage, "m_wtPagePDF1", true},
        {&excelPage, "m_wtPageExcel2", true},
        {&blankPage, "m_wtBlank", false},
    };
    for (const auto &p : pages) {
        auto *page = new QWidget(nullptr, Qt::WindowFlags());
        page->setObjectName(QLatin1String(p.name));
        if (p.document)
            buildPage(page);
        *p.page = page;
        stack->addWidget(page);
    }
    stack->setFixedSize(container->size());
    stack->show();

    if (!workerStarted) {
        request.owner = this;
        request.resizePending = false;
        request.openPending = false;
        request.quitPending = false;
        // Linux gives no raised priority to an unprivileged thread; the
        // worker mostly waits for LibreOffice, a process of its own.
        worker = std::thread(previewWorkerProc, &request);
        workerStarted = true;
    }
    return true;
}

void PreviewHost::release()
{
    // A delayed open not yet begun has nowhere to show any more, and a
    // conversion under way is ended.
    request.latestGeneration.fetch_add(1);
    openTimer.stop();
    guiRenderTimer.stop();
    guiHandler.pdf.reset();
    guiHandler.converted.reset();
    guiHandler.text = false;
    guiHandler.generation = 0;
    delete officePage.data();
    delete pdfPage.data();
    delete stack.data();
    officePage = nullptr;
    pdfPage = nullptr;
    excelPage = nullptr;
    blankPage = nullptr;
    stack = nullptr;
    currentPage = nullptr;
    hostWidget = nullptr;
    m_shownPage = -1;
    m_shownPageCount = 0;
}

void PreviewHost::close()
{
    release();
}

// ---- opening -----------------------------------------------------------------

bool PreviewHost::open(const QString &path)
{
    currentPath = path;
    // A conversion under way for an older document is ended now, not when
    // the delayed open below gets round to it.
    request.latestGeneration.fetch_add(1);
    m_shownPage = -1;
    m_shownPageCount = 0;
    if (isDelayedSuffix(path)) {
        if (stack)
            stack->setCurrentIndex(BlankIndex);
        openTimer.start();
        return true;
    }
    openTimer.stop();
    return onRealOpen();
}

bool PreviewHost::onRealOpen()
{
    const QSize size = hostWidget ? hostWidget->size() : QSize();
    const quint64 generation = request.latestGeneration.load();
    if (!isDelayedSuffix(currentPath)) {
        delayedKind = false;
        currentPage = officePage;
        if (officePage)
            officePage->resize(size);
        {
            std::lock_guard<std::mutex> lock(request.requestMutex);
            request.path = currentPath;
            request.width = size.width();
            request.height = size.height();
            request.generation = generation;
            request.openPending = true;
        }
        wakeWorker();
        return false;
    }

    delayedKind = true;
    const bool pdf = currentPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    currentPage = pdf ? pdfPage : excelPage;
    if (currentPage)
        currentPage->resize(size);
    guiHandler.pdf.reset();
    guiHandler.converted.reset();
    guiHandler.text = false;
    guiHandler.generation = generation;
    guiHandler.page = 0;
    if (currentPage) {
        if (auto *view = currentPage->findChild<preview::PageView *>())
            view->clear();
    }
    const preview::Previewer previewer = previewerFor(currentPath);
    if (previewer == preview::Previewer::Office) {
        // LibreOffice runs on the worker; the page stays blank until the PDF
        // is back (onSpreadsheetConverted).
        {
            std::lock_guard<std::mutex> lock(request.requestMutex);
            request.convertPath = currentPath;
            request.convertGeneration = generation;
            request.convertPending = true;
        }
        wakeWorker();
        return true;
    }
    const bool shown = openOnGuiThread(currentPath, size);
    if (stack && currentPage)
        stack->setCurrentWidget(currentPage);
    if (shown)
        postPlain(PreviewMsgShown);
    return true;
}

// The GUI thread's open of a document that needs no conversion.
bool PreviewHost::openOnGuiThread(const QString &path, const QSize &size)
{
    switch (previewerFor(path)) {
    case preview::Previewer::Pdf:
        return loadPdfOnGuiThread(path, size);
    case preview::Previewer::Text: {
        QString text;
        if (!readText(path, &text)) {
            postWithPath(PreviewMsgFailed, path);
            return false;
        }
        guiHandler.text = true;
        showText(currentPage, text);
        return true;
    }
    default:
        postWithPath(PreviewMsgNoHandler, path);
        return false;
    }
}

bool PreviewHost::loadPdfOnGuiThread(const QString &pdfPath, const QSize &size)
{
    auto doc = std::make_unique<preview::PdfDocument>();
    QImage image;
    {
        // The GUI thread waits here only for a Poppler open (and a render)
        // of the worker's, never for LibreOffice.
        std::lock_guard<std::mutex> lock(request.handlerMutex);
        if (!loadPdf(*doc, pdfPath)) {
            doc.reset();
        } else {
            image = doc->render(0, size);
        }
    }
    if (!doc) {
        postWithPath(PreviewMsgFailed, currentPath);
        return false;
    }
    m_shownPageCount = doc->pageCount();
    m_shownPage = 0;
    guiHandler.pdf = std::move(doc);
    guiHandler.page = 0;
    showImage(currentPage, image);
    return true;
}

void PreviewHost::onSpreadsheetConverted(quint64 generation, int outcome, const QString &pdfPath,
                                         const std::shared_ptr<QTemporaryDir> &folder)
{
    if (generation != request.latestGeneration.load() || !delayedKind)
        return;
    using Result = preview::OfficeConverter::Result;
    bool shown = false;
    switch (Result(outcome)) {
    case Result::Converted:
        guiHandler.converted = folder;
        shown = loadPdfOnGuiThread(pdfPath, hostWidget ? hostWidget->size() : QSize());
        break;
    case Result::NoConverter:
        postWithPath(PreviewMsgNoHandler, currentPath);
        break;
    case Result::Failed:
    case Result::TimedOut:
        postWithPath(PreviewMsgFailed, currentPath);
        break;
    case Result::Cancelled:
        return;
    }
    if (stack && currentPage)
        stack->setCurrentWidget(currentPage);
    if (shown)
        postPlain(PreviewMsgShown);
}

void PreviewHost::wakeWorker()
{
    if (request.wakeSemaphore.available() < kMaxWakeCount)
        request.wakeSemaphore.release();
}

// ---- the worker ----------------------------------------------------------------

void PreviewHost::handToGui(PreviewHost *owner, const WorkerResult &result)
{
    // Queued behind nothing the worker posts later: a page reaches the GUI
    // thread before the ready message that follows it.
    QMetaObject::invokeMethod(
        owner, [owner, result] { owner->applyWorkerResult(result); }, Qt::QueuedConnection);
}

// The worker's open of `path` into `own`. Posts 0xC85/0xC86 itself; a
// conversion cancelled by a newer open or by the end of the worker posts
// nothing.
bool PreviewHost::workerOpen(PreviewRequest *request, const QString &path, const QSize &size,
                             quint64 generation, HandlerObjects &own, WorkerOffice &office)
{
    const preview::Previewer previewer = previewerFor(path);
    if (previewer == preview::Previewer::None) {
        postWithPath(PreviewMsgNoHandler, path);
        return false;
    }
    own.pdf.reset();
    own.converted.reset();
    own.text = false;
    own.generation = generation;
    own.page = 0;
    PreviewHost *owner = request->owner;

    if (previewer == preview::Previewer::Text) {
        QString text;
        if (!readText(path, &text)) {
            postWithPath(PreviewMsgFailed, path);
            return false;
        }
        own.text = true;
        WorkerResult result;
        result.kind = WorkerResult::Text;
        result.generation = generation;
        result.text = text;
        handToGui(owner, result);
        return true;
    }

    QString pdfPath = path;
    if (previewer == preview::Previewer::Office) {
        std::shared_ptr<QTemporaryDir> output;
        switch (convertOnWorker(request, path, generation, office, &output, &pdfPath)) {
        case OfficeResult::Converted:
            own.converted = output;
            break;
        case OfficeResult::NoConverter:
            postWithPath(PreviewMsgNoHandler, path);
            return false;
        case OfficeResult::Failed:
        case OfficeResult::TimedOut:
            postWithPath(PreviewMsgFailed, path);
            return false;
        case OfficeResult::Cancelled:
            return false;
        }
    }

    auto doc = std::make_unique<preview::PdfDocument>();
    WorkerResult result;
    result.kind = WorkerResult::Image;
    result.generation = generation;
    {
        std::lock_guard<std::mutex> lock(request->handlerMutex);
        if (!loadPdf(*doc, pdfPath)) {
            doc.reset();
        } else {
            result.image = doc->render(0, size);
            result.pageCount = doc->pageCount();
        }
    }
    if (!doc) {
        own.converted.reset();
        postWithPath(PreviewMsgFailed, path);
        return false;
    }
    own.pdf = std::move(doc);
    handToGui(owner, result);
    return true;
}

void PreviewHost::previewWorkerProc(PreviewRequest *request)
{
    HandlerObjects own;
    WorkerOffice office;
    int lastWidth = 0;
    int lastHeight = 0;
    // Shows page `index` of the worker's PDF at the last size.
    const auto showOwnPage = [&](int index) {
        if (!own.pdf || index < 0 || index >= own.pdf->pageCount() || index == own.page)
            return;
        own.page = index;
        WorkerResult result;
        result.generation = own.generation;
        result.page = index;
        {
            std::lock_guard<std::mutex> render(request->handlerMutex);
            result.image = own.pdf->render(index, QSize(lastWidth, lastHeight));
            result.pageCount = own.pdf->pageCount();
        }
        handToGui(request->owner, result);
    };
    for (;;) {
        // The kept office ends once it has been idle for its limit.
        const int idle = office.instance ? office.instance->idleRemaining() : -1;
        if (idle < 0) {
            request->wakeSemaphore.acquire();
        } else if (!request->wakeSemaphore.tryAcquire(1, idle)) {
            office.instance->end();
            continue;
        }
        std::unique_lock<std::mutex> lock(request->requestMutex);
        // A stop wins over requests that came after it, and over any still
        // waiting: nothing is served once the worker is told to end.
        if (request->quitPending) {
            request->quitPending = false;
            lock.unlock();
            break;
        }
        if (request->openPending) {
            const QString path = request->path;
            const QSize size(request->width, request->height);
            const quint64 generation = request->generation;
            request->openPending = false;
            lock.unlock();
            lastWidth = size.width();
            lastHeight = size.height();
            if (generation != request->latestGeneration.load())
                continue;
            postPlain(PreviewMsgLoading);
            if (workerOpen(request, path, size, generation, own, office) &&
                generation == request->latestGeneration.load())
                postPlain(PreviewMsgReady);
        } else if (request->convertPending) {
            const QString path = request->convertPath;
            const quint64 generation = request->convertGeneration;
            request->convertPending = false;
            lock.unlock();
            if (generation != request->latestGeneration.load())
                continue;
            QString pdfPath;
            std::shared_ptr<QTemporaryDir> output;
            const OfficeResult outcome =
                convertOnWorker(request, path, generation, office, &output, &pdfPath);
            PreviewHost *owner = request->owner;
            QMetaObject::invokeMethod(
                owner,
                [owner, generation, outcome, pdfPath, output] {
                    owner->onSpreadsheetConverted(generation, int(outcome), pdfPath, output);
                },
                Qt::QueuedConnection);
        } else if (request->resizePending) {
            const QSize size(request->resizeWidth, request->resizeHeight);
            request->resizePending = false;
            lock.unlock();
            lastWidth = size.width();
            lastHeight = size.height();
            if (own.pdf && own.generation == request->latestGeneration.load()) {
                WorkerResult result;
                result.generation = own.generation;
                result.page = own.page;
                {
                    std::lock_guard<std::mutex> render(request->handlerMutex);
                    result.image = own.pdf->render(own.page, size);
                    result.pageCount = own.pdf->pageCount();
                }
                handToGui(request->owner, result);
            }
        } else if (request->keyPending) {
            const int key = request->keyCode;
            request->keyPending = false;
            lock.unlock();
            if (own.generation != request->latestGeneration.load())
                continue;
            if (own.text) {
                WorkerResult result;
                result.kind = WorkerResult::Scroll;
                result.generation = own.generation;
                result.key = key;
                handToGui(request->owner, result);
            } else {
                showOwnPage(own.page + (key == KeyPageDown ? 1 : key == KeyPageUp ? -1 : 0));
            }
        } else if (request->turnPending) {
            const int pages = request->turnPages;
            const quint64 generation = request->turnGeneration;
            request->turnPages = 0;
            request->turnPending = false;
            lock.unlock();
            if (own.generation != generation || generation != request->latestGeneration.load() || !own.pdf)
                continue;
            showOwnPage(std::clamp(own.page + pages, 0, own.pdf->pageCount() - 1));
        }
    }
    own.pdf.reset();
    own.converted.reset();
}

// ---- results on the GUI thread -------------------------------------------------

void PreviewHost::applyWorkerResult(const WorkerResult &result)
{
    // Only the current document's pages reach the screen.
    if (delayedKind || result.generation != request.latestGeneration.load())
        return;
    switch (result.kind) {
    case WorkerResult::Image:
        showImage(officePage, result.image);
        m_shownPage = result.page;
        m_shownPageCount = result.pageCount;
        break;
    case WorkerResult::Text:
        showText(officePage, result.text);
        break;
    case WorkerResult::Scroll:
        scrollText(officePage, result.key);
        return;
    }
    m_workerShown = result.generation;
}

void PreviewHost::showImage(QWidget *page, const QImage &image)
{
    if (!page)
        return;
    auto *view = page->findChild<preview::PageView *>();
    auto *text = page->findChild<QPlainTextEdit *>();
    // The keyboard stays with what shows the document.
    const bool focused = text && text->hasFocus();
    if (view) {
        view->setImage(image);
        view->show();
        page->setFocusProxy(view);
        if (focused)
            view->setFocus(Qt::OtherFocusReason);
    }
    if (text) {
        text->hide();
        text->clear();
    }
}

void PreviewHost::showText(QWidget *page, const QString &content)
{
    m_shownPage = -1;
    m_shownPageCount = 0;
    if (!page)
        return;
    auto *view = page->findChild<preview::PageView *>();
    auto *text = page->findChild<QPlainTextEdit *>();
    const bool focused = view && view->hasFocus();
    if (text) {
        constexpr int kLongRun = 4096;
        text->setWordWrapMode(hasLongRun(content, kLongRun) ? QTextOption::WrapAnywhere
                                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
        text->setPlainText(content);
        text->show();
        page->setFocusProxy(text);
        if (focused)
            text->setFocus(Qt::OtherFocusReason);
    }
    if (view) {
        view->clear();
        view->hide();
    }
}

void PreviewHost::scrollText(QWidget *page, int key)
{
    auto *text = page ? page->findChild<QPlainTextEdit *>() : nullptr;
    if (!text || !text->isVisibleTo(page))
        return;
    QScrollBar *bar = text->verticalScrollBar();
    bar->triggerAction(key == KeyPageDown ? QAbstractSlider::SliderPageStepAdd
                                          : QAbstractSlider::SliderPageStepSub);
}

// ---- fitting, keys, messages ---------------------------------------------------

void PreviewHost::fitToHost()
{
    if (!hostWidget || !stack)
        return;
    const QSize size = hostWidget->size();
    stack->setFixedSize(size);
    if (!delayedKind) {
        {
            std::lock_guard<std::mutex> lock(request.requestMutex);
            request.resizeWidth = size.width();
            request.resizeHeight = size.height();
            request.resizePending = true;
        }
        wakeWorker();
    } else if (guiHandler.pdf) {
        // A burst of resizes renders once, at the last size.
        guiRenderTimer.start();
    }
}

void PreviewHost::renderGuiPage()
{
    if (!delayedKind || !guiHandler.pdf || !hostWidget)
        return;
    QImage image;
    {
        std::lock_guard<std::mutex> lock(request.handlerMutex);
        image = guiHandler.pdf->render(guiHandler.page, hostWidget->size());
    }
    showImage(currentPage, image);
    m_shownPage = guiHandler.page;
}

bool PreviewHost::pageDown()
{
    postKeyToHandler(KeyPageDown);
    return true;
}

bool PreviewHost::pageUp()
{
    postKeyToHandler(KeyPageUp);
    return true;
}

void PreviewHost::postKeyToHandler(int key)
{
    if (!delayedKind) {
        {
            std::lock_guard<std::mutex> lock(request.requestMutex);
            request.keyCode = key;
            request.keyPending = true;
        }
        wakeWorker();
        return;
    }
    if (guiHandler.text) {
        scrollText(currentPage, key);
        return;
    }
    if (!guiHandler.pdf)
        return;
    const int next = guiHandler.page + (key == KeyPageDown ? 1 : -1);
    if (next < 0 || next >= guiHandler.pdf->pageCount())
        return;
    guiHandler.page = next;
    renderGuiPage();
}

void PreviewHost::turnPage(int pages)
{
    if (!delayedKind) {
        {
            std::lock_guard<std::mutex> lock(request.requestMutex);
            const quint64 generation = request.latestGeneration.load();
            if (request.turnGeneration != generation)
                request.turnPages = 0;
            request.turnGeneration = generation;
            request.turnPages += pages;
            request.turnPending = true;
        }
        wakeWorker();
        return;
    }
    if (!guiHandler.pdf)
        return;
    const int next = std::clamp(guiHandler.page + pages, 0, guiHandler.pdf->pageCount() - 1);
    if (next == guiHandler.page)
        return;
    guiHandler.page = next;
    // A burst of turns (a spun wheel) renders once, at the last page.
    guiRenderTimer.start();
}

void PreviewHost::stopWorker()
{
    if (!request.owner)
        return;
    request.quitRequested.store(true);
    {
        std::lock_guard<std::mutex> lock(request.requestMutex);
        request.quitPending = true;
    }
    // The quit must get through even when the count is at its cap.
    request.wakeSemaphore.release();
}

void PreviewHost::nativeMessage(const nativemsg::NativeMessage *message, qintptr *)
{
    if (!message)
        return;
    switch (message->message) {
    case PreviewMsgReady:
        // A ready message of an older document never takes the stack from
        // the current one.
        if (stack && !delayedKind && m_workerShown == request.latestGeneration.load())
            stack->setCurrentIndex(OfficeIndex);
        break;
    case PreviewMsgLoading:
        if (stack && !delayedKind)
            stack->setCurrentIndex(BlankIndex);
        break;
    case PreviewMsgNoHandler:
    case PreviewMsgFailed: {
        // Paths keep their separators here: a backslash is a letter of a
        // file name, not a folder separator.
        const QString path = QString::fromUtf8(message->text);
        if (path.isEmpty() || path != currentPath)
            break;
        QMessageBox box(QMessageBox::Information, uiString(3001),
                        uiString(message->message == PreviewMsgNoHandler ? 3009 : 3024),
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("documentErrorBox"));
        QPushButton *ok = box.addButton(uiString(2016), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.exec();
        break;
    }
    default:
        break;
    }
}

QWidget *PreviewHost::contentWidget()
{
    return currentPage;
}

QRect PreviewHost::visibleRect()
{
    return QRect(0, 0, -1, -1);
}

bool PreviewHost::lookupBuiltInHandler(const QString &path, QString *clsid)
{
    return preview::builtInHandlerClass(path, clsid);
}

// ---- observation ---------------------------------------------------------------

int PreviewHost::currentIndex() const
{
    return stack ? stack->currentIndex() : -1;
}

QImage PreviewHost::shownImage() const
{
    if (!currentPage)
        return QImage();
    auto *view = currentPage->findChild<preview::PageView *>();
    return view && view->isVisibleTo(currentPage) ? view->image() : QImage();
}

QPlainTextEdit *PreviewHost::shownTextView() const
{
    if (!currentPage)
        return nullptr;
    auto *text = currentPage->findChild<QPlainTextEdit *>();
    return text && text->isVisibleTo(currentPage) ? text : nullptr;
}

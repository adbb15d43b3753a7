#include "previewhost.h"

#include "keystore/keystore.h"
#include "preview/officeconverter.h"
#include "preview/pageview.h"
#include "preview/pdfdocument.h"
#include "preview/previewclass.h"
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

namespace {

PreviewHost *g_previewHost = nullptr;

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

bool readText(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return file.error() == QFileDevice::NoError;
}

} // namespace

HandlerObjects::HandlerObjects() = default;
HandlerObjects::~HandlerObjects() = default;

// ---- construction ------------------------------------------------------------

PreviewHost::PreviewHost()
{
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
}

PreviewHost *PreviewHost::instance()
{
    if (!g_previewHost) {
        qCDebug(veltoDebug) << "dovra log:" << "create new PreviewHost";
        g_previewHost = new PreviewHost();
    } else {
        qCDebug(veltoDebug) << "dovra log:" << "PreviewHost has exist";
    }
    return g_previewHost;
}

PreviewHost *PreviewHost::existingInstance() { return g_previewHost; }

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
    auto *text = new QPlainTextEdit(page);
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("document text"));
    text->hide();
    layout->addWidget(text);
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
    // A delayed open not yet begun has nowhere to show any more.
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

void PreviewHost::close() { release(); }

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
        if (!doc->load(pdfPath)) {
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
bool PreviewHost::workerOpen(PreviewRequest *request, const QString &path, const QSize &size, quint64 generation,
                HandlerObjects &own, std::unique_ptr<QTemporaryDir> &profile)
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
        if (preview::OfficeConverter::program().isEmpty()) {
            postWithPath(PreviewMsgNoHandler, path);
            return false;
        }
        if (!profile)
            profile = makeFolder("profile");
        std::shared_ptr<QTemporaryDir> output = makeFolder("convert");
        if (!profile || !output) {
            postWithPath(PreviewMsgFailed, path);
            return false;
        }
        // LibreOffice runs outside handlerMutex: the GUI thread's opens do
        // not wait for it.
        const auto cancelled = [request, generation] {
            return request->quitRequested.load() || request->latestGeneration.load() != generation;
        };
        using Result = preview::OfficeConverter::Result;
        const Result outcome =
            preview::OfficeConverter::convert(path, output->path(), profile->path(), cancelled, &pdfPath);
        switch (outcome) {
        case Result::Converted:
            own.converted = output;
            break;
        case Result::NoConverter:
            postWithPath(PreviewMsgNoHandler, path);
            return false;
        case Result::Failed:
        case Result::TimedOut:
            postWithPath(PreviewMsgFailed, path);
            return false;
        case Result::Cancelled:
            return false;
        }
    }

    auto doc = std::make_unique<preview::PdfDocument>();
    WorkerResult result;
    result.kind = WorkerResult::Image;
    result.generation = generation;
    {
        std::lock_guard<std::mutex> lock(request->handlerMutex);
        if (!doc->load(pdfPath)) {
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
    // LibreOffice's profile, made at the first conversion and kept for the
    // worker's life: a fresh profile costs LibreOffice seconds to set up.
    std::unique_ptr<QTemporaryDir> profile;
    int lastWidth = 0;
    int lastHeight = 0;
    for (;;) {
        request->wakeSemaphore.acquire();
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
            if (workerOpen(request, path, size, generation, own, profile) &&
                generation == request->latestGeneration.load())
                postPlain(PreviewMsgReady);
        } else if (request->convertPending) {
            const QString path = request->convertPath;
            const quint64 generation = request->convertGeneration;
            request->convertPending = false;
            lock.unlock();
            if (generation != request->latestGeneration.load())
                continue;
            using Result = preview::OfficeConverter::Result;
            Result outcome = Result::NoConverter;
            QString pdfPath;
            std::shared_ptr<QTemporaryDir> output;
            if (!preview::OfficeConverter::program().isEmpty()) {
                if (!profile)
                    profile = makeFolder("profile");
                output = makeFolder("convert");
                if (!profile || !output) {
                    outcome = Result::Failed;
                } else {
                    const auto cancelled = [request, generation] {
                        return request->quitRequested.load() || request->latestGeneration.load() != generation;
                    };
                    outcome = preview::OfficeConverter::convert(path, output->path(), profile->path(), cancelled,
                                                                &pdfPath);
                }
            }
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
            } else if (own.pdf) {
                const int next = own.page + (key == KeyPageDown ? 1 : key == KeyPageUp ? -1 : 0);
                if (next < 0 || next >= own.pdf->pageCount() || next == own.page)
                    continue;
                own.page = next;
                WorkerResult result;
                result.generation = own.generation;
                result.page = next;
                {
                    std::lock_guard<std::mutex> render(request->handlerMutex);
                    result.image = own.pdf->render(next, QSize(lastWidth, lastHeight));
                    result.pageCount = own.pdf->pageCount();
                }
                handToGui(request->owner, result);
            }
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
    if (text) {
        text->hide();
        text->clear();
    }
    if (view) {
        view->setImage(image);
        view->show();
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
    if (view) {
        view->clear();
        view->hide();
    }
    if (text) {
        text->setPlainText(content);
        text->show();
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
                        uiString(message->message == PreviewMsgNoHandler ? 3009 : 3024), QMessageBox::NoButton,
                        this);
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

QWidget *PreviewHost::contentWidget() { return currentPage; }

QRect PreviewHost::visibleRect() { return QRect(0, 0, -1, -1); }

bool PreviewHost::lookupBuiltInHandler(const QString &path, QString *clsid)
{
    return preview::builtInHandlerClass(path, clsid);
}

// ---- observation ---------------------------------------------------------------

int PreviewHost::currentIndex() const { return stack ? stack->currentIndex() : -1; }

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

#pragma once
// The document host: shows a PDF, a Word, Excel or PowerPoint document (which
// LibreOffice turns into PDF first) or a text file inside the page's
// container, one page at a time, each page whole and fitted. Word-processing,
// presentation and text documents (and any other extension) open on a worker
// thread of the host's own; .pdf, .xls and .xlsx open on the GUI thread 50 ms
// after the request (a spreadsheet is converted on the worker first, so the
// GUI thread never waits for LibreOffice). Progress and failure go out as
// posted native messages 0xC81-0xC86 to the application object, which hands
// them through the main window to the page and from there back to
// nativeMessage(). Documents converted by LibreOffice go through one office
// that the worker keeps running (preview/officeinstance.h) until it has been
// idle a minute. The shown page takes the user's keys and wheel itself
// (preview/pageview.h, Qt's text view).

#include "playerhost.h"

#include <QImage>
#include <QPointer>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class PreviewHost;
class QPlainTextEdit;
class QTemporaryDir;
struct WorkerOffice;

namespace preview
{
class PageView;
class PdfDocument;
} // namespace preview

// Everything that belongs to one document shown by one thread. The GUI
// thread and the worker each own one set.
struct HandlerObjects {
    HandlerObjects();
    ~HandlerObjects();

    // The open generation this document belongs to (see PreviewRequest).
    quint64 generation = 0;
    std::unique_ptr<preview::PdfDocument> pdf;
    // Folder of a PDF that LibreOffice made; it goes with the document.
    std::shared_ptr<QTemporaryDir> converted;
    bool text = false;
    int page = 0;
};

// The record through which the GUI thread hands work to the worker. The
// request fields are read and written only under requestMutex; a new request
// of a kind replaces a waiting one of the same kind.
struct PreviewRequest {
    QString path;
    int width = 0;
    int height = 0;
    quint64 generation = 0;
    bool openPending = false;
    // A spreadsheet for the GUI thread's path, to be converted to PDF.
    QString convertPath;
    quint64 convertGeneration = 0;
    bool convertPending = false;
    int resizeWidth = 0;
    int resizeHeight = 0;
    bool resizePending = false;
    bool quitPending = false;
    bool keyPending = false;
    int keyCode = 0;
    // Pages the user turned in the shown document, added up until the
    // worker turns them; only for the open of turnGeneration.
    int turnPages = 0;
    quint64 turnGeneration = 0;
    bool turnPending = false;
    // Set when the worker is started; non-null means that a worker runs.
    PreviewHost *owner = nullptr;
    QSemaphore wakeSemaphore;
    std::mutex requestMutex;
    // Held for every Poppler open and render, on either thread.
    std::mutex handlerMutex;
    // Raised by every open, so that a conversion under way for an older
    // document stops at once; read without the lock.
    std::atomic<quint64> latestGeneration{0};
    std::atomic<bool> quitRequested{false};
};

class PreviewHost : public PlayerHost
{
    Q_OBJECT
public:
    // Messages the host posts.
    enum : quint32 {
        PreviewMsgReady = 0xC81,
        PreviewMsgLoading = 0xC82,
        PreviewMsgShown = 0xC83,
        PreviewMsgNoHandler = 0xC85,
        PreviewMsgFailed = 0xC86,
    };
    // Pages of the stack, by index.
    enum : int { OfficeIndex = 0, PdfIndex = 1, ExcelIndex = 2, BlankIndex = 3 };
    // Virtual keys of pageUp() and pageDown().
    enum : int { KeyPageUp = 0x21, KeyPageDown = 0x22 };

    PreviewHost();
    ~PreviewHost() override;

    static PreviewHost *instance();
    static PreviewHost *existingInstance();
    static void destroyInstance();

    bool create(QWidget *container) override;
    void release() override;
    bool open(const QString &path) override;
    void close() override;
    void fitToHost() override;
    void nativeMessage(const nativemsg::NativeMessage *message, qintptr *result) override;
    QWidget *contentWidget() override;
    QRect visibleRect() override;

    // Turn one page (text: one screen) of the shown document. Both return
    // true; the new page shows once it is rendered.
    bool pageDown();
    bool pageUp();
    // Ends the worker (a conversion under way is ended with it); no request
    // is served after this.
    void stopWorker();

    static bool lookupBuiltInHandler(const QString &path, QString *clsid);

    // Empties the host's work folder under the private temporary folder
    // (LibreOffice's profile and the PDFs it made) of what an earlier run
    // left behind; nothing while a host exists.
    static void emptyWorkFolder();
    // Text documents larger than this count as ones that cannot be shown.
    static constexpr qint64 kMaxTextBytes = 2 * 1024 * 1024;

    // Observation for the page's captures and the tests.
    QStackedWidget *pageStack() const { return stack; }
    int currentIndex() const;
    const QString &currentDocument() const { return currentPath; }
    bool isDelayedKind() const { return delayedKind; }
    // Zero-based page of the shown document and its page count; -1 and 0
    // while nothing is shown, or for text.
    int shownPage() const { return m_shownPage; }
    int shownPageCount() const { return m_shownPageCount; }
    // The rendered page that the current page widget shows; null for none.
    QImage shownImage() const;
    // The text view of the current page when it shows text, else null.
    QPlainTextEdit *shownTextView() const;

    // What the worker hands to the GUI thread.
    struct WorkerResult {
        enum Kind { Image, Text, Scroll } kind = Image;
        quint64 generation = 0;
        QImage image;
        QString text;
        int page = 0;
        int pageCount = 0;
        int key = 0;
    };

public slots:
    bool onRealOpen();

private:
    static void previewWorkerProc(PreviewRequest *request);
    static bool workerOpen(PreviewRequest *request, const QString &path, const QSize &size,
                           quint64 generation, HandlerObjects &own, WorkerOffice &office);
    static void handToGui(PreviewHost *owner, const WorkerResult &result);
    void applyWorkerResult(const WorkerResult &result);
    void onSpreadsheetConverted(quint64 generation, int outcome, const QString &pdfPath,
                                const std::shared_ptr<QTemporaryDir> &folder);
    bool openOnGuiThread(const QString &path, const QSize &size);
    bool loadPdfOnGuiThread(const QString &pdfPath, const QSize &size);
    void renderGuiPage();
    void postKeyToHandler(int key);
    // The user's keys and wheel on the shown page.
    void turnPage(int pages);
    void wakeWorker();
    void buildPage(QWidget *page);
    void showImage(QWidget *page, const QImage &image);
    void showText(QWidget *page, const QString &text);
    void scrollText(QWidget *page, int key);

    QPointer<QWidget> hostWidget;
    QPointer<QStackedWidget> stack;
    QPointer<QWidget> officePage;
    QPointer<QWidget> pdfPage;
    QPointer<QWidget> excelPage;
    QPointer<QWidget> blankPage;
    QPointer<QWidget> currentPage;
    QString currentPath;
    HandlerObjects guiHandler;
    PreviewRequest request;
    bool delayedKind = false;
    bool workerStarted = false;
    QTimer openTimer;
    // Re-renders the GUI thread's page once after a burst of resizes.
    QTimer guiRenderTimer;
    std::thread worker;
    quint64 m_workerShown = 0;
    int m_shownPage = -1;
    int m_shownPageCount = 0;
};

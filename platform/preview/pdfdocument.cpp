/*
 * Opens a PDF through Poppler and renders single pages as images that fit a given area. load puts
 * the document and its page count in place only after all checks pass, and pageSize and render
 * test the index against that count. render gets its pixel size from fittedSize, then derives the
 * resolution that makes Poppler fill it.
 */
#include "preview/pdfdocument.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace preview
{

// Constructor and destructor stand here because unique_ptr needs the complete Poppler::Document to
// delete it, and the header only declares it.
PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::load(const QString &path)
{
    // The old document goes first, so a failed load leaves nothing loaded.
    m_doc.reset();
    m_pageCount = 0;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked() || doc->numPages() <= 0)
        return false;
    // The reference renderer draws with anti-aliased text and lines; pages
    // look the same here.
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    doc->setPaperColor(Qt::white);
    m_pageCount = doc->numPages();
    m_doc = std::move(doc);
    return true;
}

QSizeF PdfDocument::pageSize(int index) const
{
    if (!m_doc || index < 0 || index >= m_pageCount)
        return QSizeF();
    std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    return page ? page->pageSizeF() : QSizeF();
}

QSize PdfDocument::fittedSize(const QSizeF &page, const QSize &area)
{
    if (page.width() <= 0 || page.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return QSize();
    const double scale = std::min(area.width() / page.width(), area.height() / page.height());
    // A page of 595x842 points in 800x600 pixels scales by about 0.713 to 424x600. The clamp keeps
    // a very thin page at least one pixel wide and rounding inside the area.
    const int w = std::clamp(int(std::lround(page.width() * scale)), 1, area.width());
    const int h = std::clamp(int(std::lround(page.height() * scale)), 1, area.height());
    return QSize(w, h);
}

QImage PdfDocument::render(int index, const QSize &area) const
{
    if (!m_doc || index < 0 || index >= m_pageCount)
        return QImage();
    std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    if (!page)
        return QImage();
    const QSizeF points = page->pageSizeF();
    const QSize size = fittedSize(points, area);
    if (size.isEmpty())
        return QImage();
    // Resolution per axis so that the page fills exactly the fitted pixels.
    const double xres = 72.0 * size.width() / points.width();
    const double yres = 72.0 * size.height() / points.height();
    QImage image = page->renderToImage(xres, yres, 0, 0, size.width(), size.height());
    return image;
}

} // namespace preview

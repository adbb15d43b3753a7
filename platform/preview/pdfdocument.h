#pragma once
// Stands in for the PDF preview handler: a document opened through Poppler
// whose pages render into images, each page whole and fitted into an area.
// One object is used by one thread at a time; Poppler's own state is shared,
// so the document host serialises opens across its threads.

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

namespace Poppler
{
class Document;
}

namespace preview
{

class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Opens the file; false when it is no readable PDF, is locked by a
    // password or has no pages.
    bool load(const QString &path);
    bool isLoaded() const { return m_doc != nullptr; }
    int pageCount() const { return m_pageCount; }
    // Size of a page in points; empty for a page that does not exist.
    QSizeF pageSize(int index) const;
    // The page whole, scaled to fit the area and keeping its proportions;
    // null for a page that does not exist or an empty area.
    QImage render(int index, const QSize &area) const;

    // Pixel size of a page of `page` points fitted into `area`.
    static QSize fittedSize(const QSizeF &page, const QSize &area);

private:
    std::unique_ptr<Poppler::Document> m_doc;
    int m_pageCount = 0;
};

} // namespace preview

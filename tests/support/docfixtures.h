// Documents for the document host's suites, made at test time once per run:
// a Word document (python3-docx), a workbook (python3-openpyxl), a
// presentation and a three-page PDF (both by LibreOffice from flat
// OpenDocument text written here) and a UTF-8 text file. Every page and
// slide carries its number in large type on a band of its own colour, so
// that two pages never look alike.
#ifndef VELTO_TESTS_SUPPORT_DOCFIXTURES_H
#define VELTO_TESTS_SUPPORT_DOCFIXTURES_H

#include <QString>

namespace velto::test
{

struct DocFixtures {
    QString folder;
    QString docx; // two pages
    QString xlsx; // one sheet
    QString pptx; // three slides
    QString pdf;  // three pages
    QString text; // UTF-8, many screens long
};

// The run's fixtures in the build tree, made when the run has none yet. Test
// programs that start at once wait for each other on a lock file, so the
// files are made only once. False (with the reason) when a tool is missing.
bool EnsureDocFixtures(DocFixtures *out, QString *error);

// Makes a fresh set in the run's folder, replacing an earlier run's (the
// first step of a CTest run).
bool RemakeDocFixtures(QString *error);

// A PDF of `pages` pages and a presentation of `slides` slides in `folder`,
// for the benchmark; either count may be 0 to skip that file.
bool MakeLargeDocuments(const QString &folder, int pages, int slides, QString *pdf, QString *pptx,
                        QString *error);

// Makes `document` into `format` ("pdf", "pptx") inside `folder` with
// LibreOffice and a private profile; the path of the result.
bool ConvertWithLibreOffice(const QString &document, const QString &format, const QString &folder,
                            QString *result, QString *error);

} // namespace velto::test

#endif

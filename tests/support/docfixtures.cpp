/*
 * Generates Office, PDF and text documents by running Python scripts and LibreOffice, and hands
 * their paths to tests. EnsureDocFixtures and RemakeDocFixtures take the same lock file and build
 * the shared set through makeAll; the first skips the build when the marker file "done" exists,
 * the second builds regardless. MakeLargeDocuments uses the same text generators and converter in
 * a folder its caller names, without lock or marker. Failures travel up as false with the reason
 * in *error, which is written without a null check.
 */
#include "docfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace velto::test
{

namespace
{

// Colours of the bands, page by page.
const char *const kColours[] = {"#c0392b", "#2e86c1", "#27ae60", "#8e44ad", "#d68910"};

QString fixturesFolder()
{
    // VELTO_BINARY_DIR has to be a string literal supplied by the build, since it is joined to the
    // path at compile time.
    return QStringLiteral(VELTO_BINARY_DIR "/fixtures/documents");
}

// True only when the program starts within 30 seconds, ends within timeoutMs and exits normally
// with code 0. It blocks the calling thread meanwhile.
bool run(const QString &program, const QStringList &arguments, int timeoutMs, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Standard error joins standard output here, so that readAll() below puts the program's own
    // complaint into the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(30000)) {
        *error = program + QStringLiteral(" does not start: ") + process.errorString();
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // kill() only asks for the end; the wait gives the process up to ten seconds to be gone
        // before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(10000);
        *error = program + QStringLiteral(" took longer than it may");
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

// Replaces what the file held. A write that takes fewer bytes than given counts as a failure; the
// folder must exist already.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// Builds a flat OpenDocument text whose page count comes from forced breaks: each page opens with
// a heading paragraph that breaks before itself, except the first. The body lines must stay few
// enough to fit under the heading, or a page would spill over and the count would be wrong.
QByteArray flatText(int pages)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                     "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                     "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                     "<office:automatic-styles>\n";
    for (int i = 0; i < 5; ++i) {
        // Two heading styles per colour: "H0" starts a new page, "H0f" does not. Page 1 takes the
        // "f" form, as a break before it could leave an empty page in front.
        for (int first = 0; first < 2; ++first) {
            xml += QStringLiteral("<style:style style:name=\"H%1%2\" style:family=\"paragraph\">"
                                  "<style:paragraph-properties fo:background-color=\"%3\"%4/>"
                                  "<style:text-properties fo:font-size=\"60pt\" fo:color=\"#ffffff\"/>"
                                  "</style:style>\n")
                       .arg(i)
                       .arg(first ? QStringLiteral("f") : QString())
                       .arg(QLatin1String(kColours[i]))
                       .arg(first ? QString() : QStringLiteral(" fo:break-before=\"page\""))
                       .toUtf8();
        }
    }
    xml += "<style:style style:name=\"B\" style:family=\"paragraph\">"
           "<style:text-properties fo:font-size=\"20pt\"/></style:style>\n"
           "</office:automatic-styles>\n<office:body><office:text>\n";
    for (int page = 1; page <= pages; ++page) {
        // Colours repeat after five pages: page 5 gets index 4 and page 6 index 0 again. The
        // number in the heading still tells such pages apart.
        const int colour = (page - 1) % 5;
        xml += QStringLiteral("<text:p text:style-name=\"H%1%2\">Page %3</text:p>\n")
                   .arg(colour)
                   .arg(page == 1 ? QStringLiteral("f") : QString())
                   .arg(page)
                   .toUtf8();
        // Text of a length that differs page by page.
        for (int line = 0; line < 1 + page % 7; ++line)
            xml += QStringLiteral("<text:p text:style-name=\"B\">Line %1 of page %2.</text:p>\n")
                       .arg(line + 1)
                       .arg(page)
                       .toUtf8();
    }
    xml += "</office:text></office:body></office:document>\n";
    return xml;
}

// Builds a flat OpenDocument presentation with one draw:page per slide, each holding a filled
// rectangle and a text frame with the slide's number.
QByteArray flatPresentation(int slides)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
        "<office:automatic-styles>\n";
    for (int i = 0; i < 5; ++i)
        xml += QStringLiteral("<style:style style:name=\"g%1\" style:family=\"graphic\">"
                              "<style:graphic-properties draw:fill=\"solid\" draw:fill-color=\"%2\" "
                              "draw:stroke=\"none\"/></style:style>\n")
                   .arg(i)
                   .arg(QLatin1String(kColours[i]))
                   .toUtf8();
    xml +=
        "<style:style style:name=\"T\" style:family=\"text\"><style:text-properties fo:font-size=\"54pt\"/>"
        "</style:style>\n</office:automatic-styles>\n<office:body><office:presentation>\n";
    for (int slide = 1; slide <= slides; ++slide) {
        // Colour repeats after five slides and position after three (x is 1, 6, 11, then 1 cm
        // again), so the same pair first returns at slide 16.
        const int colour = (slide - 1) % 5;
        // The band moves from slide to slide.
        const double x = 1.0 + (slide - 1) % 3 * 5.0;
        // The first arg() fills both places marked %1, the page name and the visible number. A
        // double is written with a point whatever the locale, as the XML needs.
        xml += QStringLiteral(
                   "<draw:page draw:name=\"s%1\">"
                   "<draw:rect draw:style-name=\"g%2\" svg:x=\"%3cm\" svg:y=\"6cm\" svg:width=\"12cm\" "
                   "svg:height=\"7cm\"/>"
                   "<draw:frame svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"24cm\" svg:height=\"4cm\">"
                   "<draw:text-box><text:p><text:span text:style-name=\"T\">Slide %1</text:span>"
                   "</text:p></draw:text-box></draw:frame></draw:page>\n")
                   .arg(slide)
                   .arg(colour)
                   .arg(x)
                   .toUtf8();
    }
    xml += "</office:presentation></office:body></office:document>\n";
    return xml;
}

// Passed to python3 with -c, so sys.argv[1] is the output path. The only page break follows page
// 1; three short paragraphs there and six on page 2 keep the document at two pages.
const char kDocxScript[] = R"(import sys
from docx import Document
from docx.shared import Pt, RGBColor
d = Document()
for page in (1, 2):
    p = d.add_paragraph()
    r = p.add_run('Word page %d' % page)
    r.font.size = Pt(54)
    r.font.color.rgb = RGBColor(0xC0, 0x39, 0x2B) if page == 1 else RGBColor(0x2E, 0x86, 0xC1)
    for line in range(3 * page):
        d.add_paragraph('Paragraph %d of page %d.' % (line + 1, page)).runs[0].font.size = Pt(20)
    if page == 1:
        d.add_page_break()
d.save(sys.argv[1])
)";

// Rows 2 to 11 hold ten regions: row 2 is "Region 1" with 2000, row 11 is "Region 10" with 11000.
const char kXlsxScript[] = R"(import sys
from openpyxl import Workbook
from openpyxl.styles import Font, PatternFill
wb = Workbook()
ws = wb.active
ws.title = 'Sales'
ws['A1'] = 'Region'
ws['B1'] = 'Total'
ws['A1'].font = Font(size=24, bold=True)
ws['B1'].font = Font(size=24, bold=True)
for row in range(2, 12):
    ws.cell(row=row, column=1, value='Region %d' % (row - 1))
    ws.cell(row=row, column=2, value=row * 1000)
    ws.cell(row=row, column=1).fill = PatternFill('solid', fgColor='2E86C1')
wb.save(sys.argv[1])
)";

// The one arg() fills all three %1 in a line. The escapes give characters of two and three bytes
// in UTF-8, so a reader that takes bytes for characters shows wrong text.
QByteArray longText()
{
    QByteArray text;
    for (int line = 1; line <= 400; ++line)
        text +=
            QStringLiteral("Zeile %1 \u2014 ligne %1 \u2014 \u884c %1: Gr\u00fc\u00dfe aus dem Vortrag.\n")
                .arg(line)
                .toUtf8();
    return text;
}

// Builds the whole set from nothing. The caller must hold the fixtures' lock, because the folder
// is deleted first and stays incomplete until the end.
bool makeAll(const QString &folder, QString *error)
{
    // The old "done" marker goes with the folder, so a build that fails later is not taken for a
    // finished set.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make ") + folder;
        return false;
    }
    const QDir dir(folder);
    // Debian's interpreter, which has the packaged modules (a python3 found
    // first on the search path may be another one).
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *error = QStringLiteral("python3 is missing");
        return false;
    }
    if (!run(python,
             {QStringLiteral("-c"), QLatin1String(kDocxScript), dir.filePath(QStringLiteral("report.docx"))},
             120000, error) ||
        !run(python,
             {QStringLiteral("-c"), QLatin1String(kXlsxScript), dir.filePath(QStringLiteral("sales.xlsx"))},
             120000, error))
        return false;
    if (!writeFile(dir.filePath(QStringLiteral("notes.txt")), longText(), error))
        return false;
    const QString sources = dir.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    // The base names matter: the converter keeps them, giving pages.pdf and slides.pptx, the names
    // fill() hands out.
    const QString fodt = sources + QStringLiteral("/pages.fodt");
    const QString fodp = sources + QStringLiteral("/slides.fodp");
    QString made;
    if (!writeFile(fodt, flatText(3), error) || !writeFile(fodp, flatPresentation(3), error) ||
        !ConvertWithLibreOffice(fodt, QStringLiteral("pdf"), folder, &made, error) ||
        !ConvertWithLibreOffice(fodp, QStringLiteral("pptx"), folder, &made, error))
        return false;
    // Written last: its presence tells EnsureDocFixtures that every step before it succeeded.
    return writeFile(dir.filePath(QStringLiteral("done")), "1", error);
}

// Only puts paths together and does not look at the disk, so the names here must match those
// makeAll writes.
void fill(DocFixtures *out)
{
    const QDir dir(fixturesFolder());
    out->folder = fixturesFolder();
    out->docx = dir.filePath(QStringLiteral("report.docx"));
    out->xlsx = dir.filePath(QStringLiteral("sales.xlsx"));
    out->pptx = dir.filePath(QStringLiteral("slides.pptx"));
    out->pdf = dir.filePath(QStringLiteral("pages.pdf"));
    out->text = dir.filePath(QStringLiteral("notes.txt"));
}

} // namespace

// The format doubles as the result's extension, so it must be a plain one: "pages.fodt" with "pdf"
// is looked for as "pages.pdf". *result is set before the check that the file exists, so it counts
// only when true is returned.
bool ConvertWithLibreOffice(const QString &document, const QString &format, const QString &folder,
                            QString *result, QString *error)
{
    QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        *error = QStringLiteral("LibreOffice (soffice) is missing");
        return false;
    }
    // A LibreOffice that shares its profile with a running one may hand the work over to it. The
    // folder is removed when this object goes, so it must outlive the run below.
    QTemporaryDir profile;
    if (!profile.isValid()) {
        *error = QStringLiteral("no folder for LibreOffice's profile");
        return false;
    }
    // UserInstallation takes a file URL, not a path; full encoding keeps spaces and the like
    // valid.
    const QString url = QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded);
    if (!run(soffice,
             {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
              QStringLiteral("-env:UserInstallation=") + url, QStringLiteral("--convert-to"), format,
              QStringLiteral("--outdir"), QFileInfo(folder).absoluteFilePath(),
              QFileInfo(document).absoluteFilePath()},
             600000, error))
        return false;
    *result = QDir(folder).filePath(QFileInfo(document).completeBaseName() + QLatin1Char('.') + format);
    // LibreOffice can exit with code 0 without having converted anything, so the file itself is
    // checked.
    if (!QFileInfo(*result).isFile()) {
        *error = QStringLiteral("LibreOffice made no ") + *result;
        return false;
    }
    return true;
}

// Fills *out only on success. The lock is held until return, whichever way the function ends.
bool EnsureDocFixtures(DocFixtures *out, QString *error)
{
    const QString folder = fixturesFolder();
    // Makes the parent folder only, which must exist before the lock file can be created in it.
    QDir().mkpath(QFileInfo(folder).path());
    // The lock lies beside the folder, not inside, since makeAll deletes the folder while the lock
    // is held.
    QLockFile lock(folder + QStringLiteral(".lock"));
    // Making them takes LibreOffice a while on a busy machine.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(15 * 60 * 1000)) {
        *error = QStringLiteral("the fixtures' lock stays taken");
        return false;
    }
    // Looked up only once the lock is held: a program that waited for another's build finds the
    // marker and skips its own.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("done"))) && !makeAll(folder, error))
        return false;
    fill(out);
    return true;
}

bool RemakeDocFixtures(QString *error)
{
    const QString folder = fixturesFolder();
    QDir().mkpath(QFileInfo(folder).path());
    QLockFile lock(folder + QStringLiteral(".lock"));
    // Zero turns off staleness by age, which by default would set in after 30 seconds, well within
    // a build.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(15 * 60 * 1000)) {
        *error = QStringLiteral("the fixtures' lock stays taken");
        return false;
    }
    return makeAll(folder, error);
}

// Writes long.pdf and deck.pptx, with their sources in a subfolder. For a count of 0 or less the
// matching path is left untouched. With no lock taken, callers running at once need separate
// folders.
bool MakeLargeDocuments(const QString &folder, int pages, int slides, QString *pdf, QString *pptx,
                        QString *error)
{
    const QString sources = QDir(folder).filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    if (pages > 0) {
        const QString fodt = sources + QStringLiteral("/long.fodt");
        if (!writeFile(fodt, flatText(pages), error) ||
            !ConvertWithLibreOffice(fodt, QStringLiteral("pdf"), folder, pdf, error))
            return false;
    }
    if (slides > 0) {
        const QString fodp = sources + QStringLiteral("/deck.fodp");
        if (!writeFile(fodp, flatPresentation(slides), error) ||
            !ConvertWithLibreOffice(fodp, QStringLiteral("pptx"), folder, pptx, error))
            return false;
    }
    return true;
}

} // namespace velto::test

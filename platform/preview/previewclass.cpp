/*
 * Finds the previewer for a file in two steps: from the extension to a handler class, then from
 * the class to a Previewer. previewerForPath runs both, asking the key store first and the
 * built-in table second. The two sources yield only a class text, and previewerForClass alone
 * turns that into a previewer, so a new kind of file needs its class in kClasses as well as an
 * extension row.
 */
#include "preview/previewclass.h"

#include "keystore/keystore.h"

#include <QFileInfo>

namespace preview
{

namespace
{

struct ClassRow {
    const char *clsid;
    Previewer previewer;
};

// The one table from a handler class to our previewers.
constexpr ClassRow kClasses[] = {
    {"{DC6EFB56-9CFA-464D-8880-44885D7DC193}", Previewer::Pdf},
    {"{84F66100-FF7C-4FB4-B0C0-02CD7FB668FE}", Previewer::Office},
    {"{00020827-0000-0000-C000-000000000046}", Previewer::Office},
    {"{65235197-874B-4A07-BDC5-E65EA825B718}", Previewer::Office},
    {"{1531D583-8375-4D3F-B5FB-D23BBD169F22}", Previewer::Text},
};

struct ExtensionRow {
    const char *extension;
    const char *clsid;
};

// Extensions are lower case with their dot, since extensionOf yields that form and the comparison
// is exact.
constexpr ExtensionRow kBuiltIn[] = {
    {".pdf", "{DC6EFB56-9CFA-464D-8880-44885D7DC193}"},  {".doc", "{84F66100-FF7C-4FB4-B0C0-02CD7FB668FE}"},
    {".docx", "{84F66100-FF7C-4FB4-B0C0-02CD7FB668FE}"}, {".xls", "{00020827-0000-0000-C000-000000000046}"},
    {".xlsx", "{00020827-0000-0000-C000-000000000046}"}, {".ppt", "{65235197-874B-4A07-BDC5-E65EA825B718}"},
    {".pptx", "{65235197-874B-4A07-BDC5-E65EA825B718}"}, {".txt", "{1531D583-8375-4D3F-B5FB-D23BBD169F22}"},
};

// Takes what follows the last dot: "Report.PDF" gives ".pdf", "a.tar.gz" gives ".gz", and a name
// without a suffix gives an empty string.
QString extensionOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

} // namespace

// clsid may be null when only the answer matters; it is left untouched when no row matches.
bool builtInHandlerClass(const QString &path, QString *clsid)
{
    const QString extension = extensionOf(path);
    for (const ExtensionRow &row : kBuiltIn) {
        if (extension == QLatin1String(row.extension)) {
            if (clsid)
                *clsid = QLatin1String(row.clsid);
            return true;
        }
    }
    return false;
}

QString registeredHandlerClass(const KeyStore &store, const QString &path)
{
    const QString extension = extensionOf(path);
    if (extension.isEmpty())
        return QString();
    const QString key = QStringLiteral("HKEY_CLASSES_ROOT\\") + extension +
                        QStringLiteral("\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}");
    std::string value;
    if (!store.ReadText(key.toStdString(), "Default", &value))
        return QString();
    // A value of nothing but spaces becomes empty here and so counts as no registration.
    return QString::fromStdString(value).trimmed();
}

Previewer previewerForClass(const QString &clsid)
{
    for (const ClassRow &row : kClasses)
        if (clsid.compare(QLatin1String(row.clsid), Qt::CaseInsensitive) == 0)
            return row.previewer;
    return Previewer::None;
}

Previewer previewerForPath(const KeyStore &store, const QString &path)
{
    QString clsid = registeredHandlerClass(store, path);
    // A registered class wins even when kClasses does not know it: the result is then None, with
    // no second try in the built-in table.
    if (clsid.isEmpty() && !builtInHandlerClass(path, &clsid))
        return Previewer::None;
    return previewerForClass(clsid);
}

} // namespace preview

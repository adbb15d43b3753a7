#pragma once
// What the import learns of one picked file before the database sees it: its
// kind by suffix, the readers' facts, the file system's facts, its type name
// and a document's icon. It only reads the file and touches nothing shared,
// so the import examines many files at once on threads of its own.

#include "mediainfo.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

// The suffixes of each kind, lower case with their dot, and the documents'
// icons; set while no import runs and only read during one.
struct ImportKinds {
    QStringList photo;
    QStringList video;
    QStringList music;
    QStringList document;
    QIcon wordIcon;
    QIcon powerPointIcon;
    QIcon excelIcon;
    QIcon pdfIcon;
};

struct ExaminedFile {
    // The file's record; null when it is not imported.
    std::unique_ptr<LocalMediaInfo> record;
    // The name of a text document over the limit, which is not imported and
    // gets the user's warning.
    QString tooLargeText;
};

// The largest text document that is imported.
constexpr qint64 kImportTextLimit = 131072;

// Skips, without a trace, a file of no known suffix, one that is no regular
// file (a FIFO under a media name would block the reading for good), a video
// without play time or size and a song without play time.
ExaminedFile examineImportFile(const QString &path, const ImportKinds &kinds);

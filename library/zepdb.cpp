/*
 * Keeps the media rows: makes the tables, lists the rows, imports batches, and flags and purges
 * rows. importMedia wraps a batch in one transaction, takes the prepared statements of the calling
 * thread's connection and lets insertOrUpdateMedia store each record and say which list it belongs
 * in. The IsValid column ties three methods together: setMediaValid can clear it for a whole
 * source, an import sets it again on the rows it meets, and purgeInvalidMedia deletes the rows
 * where it is still clear. Apart from createTables, the queries here run under m_queryMutex, which
 * guards the kept statements too.
 */
#include "zepdb.h"

#include "mediainfo.h"
#include "sqlsteps.h"
#include "utilities.h"

#include <QDebug>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace
{

// File paths compare byte for byte: on this system "a.jpg" and "A.jpg" are
// two files, and a case-blind path would let one overwrite the other's row.
const char *const kCreateMediaClip =
    "CREATE TABLE [MediaClip] ([id] INTEGER NOT NULL PRIMARY KEY, [filePath] TEXT NOT NULL COLLATE BINARY, "
    "[fileName] TEXT NOT NULL COLLATE NOCASE,[mediaSource] INTEGER NOT NULL,[mediaType] INTEGER NOT NULL, "
    "[width] INTEGER NOT NULL,[height] INTEGER NOT NULL,[thumb195] BLOB, [thumb390] BLOB, [vDuration] "
    "INTEGER, "
    "[IsValid] BOOLEAN, [createTime] TIMESTAMP,[lastModifiedTime] TIMESTAMP,[reserved1] TEXT,[reserved2] "
    "TEXT,"
    "[reserved3] TEXT,[reserved4] TEXT,[reserved5] TEXT,[reserved6] TEXT,[reserved7] TEXT,[reserved8] TEXT,"
    "[reserved9] TEXT,[reserved10] TEXT)";
// Uses the column's own collation, so the path half of the import's lookup can use it. It is not
// UNIQUE: the table itself does not refuse a second row for the same path.
const char *const kIndexMediaClip =
    "CREATE INDEX [index_MediaClip_filePath] ON [MediaClip] ([filePath] COLLATE BINARY)";

// The table name is pasted into the text because SQL cannot bind an identifier. NOCASE on url is
// what makes a plain "url = ?" match an address in any letter case.
QString pageTableStatement(const char *table)
{
    return QStringLiteral(
               "CREATE TABLE [%1] ([id] INTEGER NOT NULL PRIMARY KEY, [url] TEXT NOT NULL COLLATE NOCASE, "
               "[title] TEXT NOT NULL COLLATE NOCASE,[addTime] INT64,[reserved1] TEXT,[reserved2] TEXT,"
               "[reserved3] TEXT,[reserved4] TEXT,[reserved5] TEXT,[reserved6] TEXT,[reserved7] TEXT,"
               "[reserved8] TEXT,[reserved9] TEXT,[reserved10] TEXT)")
        .arg(QLatin1String(table));
}

// The collation has to match that of the url column, or SQLite could not use the index for
// comparisons on it.
QString pageIndexStatement(const char *table)
{
    return QStringLiteral("CREATE INDEX [index_%1_url] ON [%1] ([url] COLLATE NOCASE)")
        .arg(QLatin1String(table));
}

// QPixmap needs a running GUI application, so a ZEPDB can be constructed only after that exists.
QIcon iconFrom(const char *resource)
{
    return QIcon(QPixmap(QString::fromLatin1(resource)));
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

ZEPDB::ZEPDB()
    : m_wordIcon(iconFrom(":/PC_Project/images/PC_Project/WORD.PNG")),
      m_powerPointIcon(iconFrom(":/PC_Project/images/PC_Project/PPT.PNG")),
      m_excelIcon(iconFrom(":/PC_Project/images/PC_Project/EXCEL.PNG")),
      m_pdfIcon(iconFrom(":/PC_Project/images/PC_Project/PDF.PNG"))
{
}

ZEPDB::~ZEPDB() = default;

// Drops the kept statements before the connection is closed, since a QSqlQuery should not outlive
// its connection. The inner block releases the mutex before the base class takes over.
void ZEPDB::close()
{
    {
        QMutexLocker guard(&m_queryMutex);
        const QString connection = connectionName();
        // Only this thread's entry goes: Qt allows a connection and its queries to be used only
        // from the thread that made them.
        std::erase_if(m_importStatements,
                      [&connection](const KeptStatements &kept) { return kept.connection == connection; });
    }
    SQLiteDB::close();
}

QString ZEPDB::connectionPrefix() const
{
    return QStringLiteral("Velto");
}

QString ZEPDB::databaseFileName() const
{
    return QStringLiteral("Velto.db");
}

bool ZEPDB::createTables()
{
    // `then` runs directly after `create`: the index for the clip tables, the version row for
    // DBVersion.
    struct Table {
        const char *name;
        QString create;
        QString then;
    };
    const Table tables[] = {
        {"DBVersion", QStringLiteral("\tCREATE TABLE [DBVersion] ([VersionNumber] INTEGER NOT NULL);"),
         QStringLiteral("INSERT INTO DBVersion (VersionNumber) VALUES( ? )")},
        {"MediaClip", QLatin1String(kCreateMediaClip), QLatin1String(kIndexMediaClip)},
        {"FavoriteClip", pageTableStatement("FavoriteClip"), pageIndexStatement("FavoriteClip")},
        {"HistoryClip", pageTableStatement("HistoryClip"), pageIndexStatement("HistoryClip")},
    };
    for (const Table &table : tables) {
        // Skips the second statement as well, so the version row is inserted when its table is
        // made and not at every start.
        if (tableExists(QLatin1String(table.name)))
            continue;
        QSqlQuery query(database());
        if (!query.exec(table.create))
            return false;
        query.prepare(table.then);
        // Only the DBVersion insert has a placeholder; it stores schema version 1. The index
        // statements run without a bound value.
        if (table.then.contains(QLatin1Char('?')))
            query.addBindValue(1);
        if (!query.exec())
            return false;
    }
    return true;
}

bool ZEPDB::mediaList(int source, QList<MediaInfo *> &list)
{
    QMutexLocker guard(&m_queryMutex);
    // An unknown source counts as success with nothing appended, not as an error.
    if (source != LocalMediaSource)
        return true;
    QSqlQuery query(database());
    // The reads below go by column position, so a change to this list must be carried over to the
    // value() indexes.
    if (!query.exec(
            QStringLiteral("SELECT id, filePath, mediaType, width, height, lastModifiedTime, vDuration, "
                           "reserved1 FROM MediaClip order by lastModifiedTime DESC"))) {
        logSqlFailure(query);
        return false;
    }
    QMimeDatabase mimes;
    while (query.next()) {
        auto *record = new LocalMediaInfo(query.value(2).toInt());
        record->m_id = query.value(0).toInt();
        record->m_path = query.value(1).toString();
        record->m_width = query.value(3).toInt();
        record->m_height = query.value(4).toInt();
        record->m_lastModified = variantToUtcDateTime(query.value(5));
        record->m_lastModifiedLocal = record->m_lastModified.toLocalTime();
        record->m_duration = query.value(6).toInt();
        // reserved1 is a TEXT column that holds the orientation; NULL or text that is not a number
        // reads as 0.
        record->m_orientation = static_cast<int32_t>(query.value(7).toUInt());
        const QFileInfo file(record->m_path);
        // The size is not stored but read from disk at each listing. A row whose file is gone is
        // still listed, with size 0.
        record->m_size = file.exists() ? file.size() : 0;
        record->m_typeName = mimes.mimeTypeForFile(record->m_path).comment();
        // Kinds 0 to 3 are Word, Excel, PowerPoint and PDF; for other files the record's icon is
        // not set here.
        switch (documentKind(record->m_path)) {
        case 0:
            record->m_icon = m_wordIcon;
            break;
        case 1:
            record->m_icon = m_excelIcon;
            break;
        case 2:
            record->m_icon = m_powerPointIcon;
            break;
        case 3:
            record->m_icon = m_pdfIcon;
            break;
        default:
            break;
        }
        list.append(record);
    }
    return true;
}

// The statements of a media import, each prepared once for the connection:
// preparing one costs about as much as running it.
struct ZEPDB::MediaStatements {
    // The && chain stops at the first statement that fails to prepare and leaves `prepared` false.
    // The placeholder order here is the order in which insertOrUpdateMedia lists its values.
    explicit MediaStatements(const QSqlDatabase &db) : lookup(db), insert(db), revalidate(db), update(db)
    {
        prepared = lookup.prepare(QStringLiteral(
                       "SELECT id ,lastModifiedTime,IsValid, width, height, reserved1 FROM MediaClip "
                       "WHERE id = ? OR filePath = ?")) &&
                   insert.prepare(QStringLiteral(
                       "INSERT INTO MediaClip (filePath, fileName, mediaSource, mediaType, width, "
                       "height, lastModifiedTime, IsValid, vDuration, reserved1) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) &&
                   revalidate.prepare(QStringLiteral("UPDATE  MediaClip SET IsValid = ? WHERE id = ?")) &&
                   update.prepare(QStringLiteral(
                       "UPDATE  MediaClip SET filePath = ?, fileName = ?, mediaType = ?, width = ?, "
                       "height = ?, lastModifiedTime = ? ,IsValid = ?, vDuration = ?, reserved1 = ? "
                       "WHERE id = ?"));
    }
    // Ends the running cursors but keeps the statements prepared for the next batch. It is called
    // before the commit, so that no open SELECT still holds its read lock then.
    void finish()
    {
        for (QSqlQuery *query : {&lookup, &insert, &revalidate, &update})
            query->finish();
    }
    QSqlQuery lookup;
    QSqlQuery insert;
    QSqlQuery revalidate;
    QSqlQuery update;
    bool prepared = false; // false: kept for no further batch
};

// Stores record by record inside one transaction and sorts each by the State it gets back. A
// record that fails does not end the batch; the result is false only when the commit fails, and
// then the lists are put right.
bool ZEPDB::importMedia(const QList<MediaInfo *> &records, QList<MediaInfo *> &added,
                        QList<MediaInfo *> &modified, QList<MediaInfo *> &unchanged,
                        const std::atomic<bool> *stop)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlDatabase db = database();
    db.transaction();
    const QString connection = connectionName();
    // There is one entry per connection, found by name, so a thread never picks up statements
    // prepared on another thread's connection.
    auto kept = std::find_if(m_importStatements.begin(), m_importStatements.end(),
                             [&connection](const KeptStatements &k) { return k.connection == connection; });
    // Owns statements that failed to prepare, for this call only; the next batch then prepares a
    // new set instead of reusing a broken one.
    std::unique_ptr<MediaStatements> unkept;
    MediaStatements *prepared = kept != m_importStatements.end() ? kept->statements.get() : nullptr;
    if (!prepared) {
        auto made = std::make_unique<MediaStatements>(db);
        // The raw pointer stays good after the move below, and when the vector grows, because only
        // the unique_ptr moves and not the object it owns.
        prepared = made.get();
        if (made->prepared)
            m_importStatements.push_back({connection, std::move(made)});
        else
            unkept = std::move(made);
    }
    MediaStatements &statements = *prepared;
    // The caller's lists may already hold earlier batches, so their sizes mark where this one
    // starts. If `added` held 4 records and this batch adds 3, a failed commit moves indexes 4 to
    // 6 to `unchanged` and cuts `added` back to 4.
    const qsizetype addedBefore = added.size();
    const qsizetype modifiedBefore = modified.size();
    for (MediaInfo *record : records) {
        if (!record || record->source() != LocalMediaSource)
            continue;
        // Checked before each record, so a stop takes effect between two rows; the rows stored up
        // to then are still committed.
        if (stop && stop->load()) {
            unchanged.append(record);
            continue;
        }
        switch (insertOrUpdateMedia(statements, record)) {
        case State::Added:
            added.append(record);
            break;
        case State::Modified:
            modified.append(record);
            break;
        case State::Unchanged:
        // A failed record shares the unchanged list, so that the caller finds every local record
        // again in one of the lists.
        case State::Failed:
            unchanged.append(record);
            break;
        }
    }
    statements.finish();
    if (commitOrRollBack(db))
        return true;
    // Nothing of this batch was stored: no record may be reported as added or
    // modified.
    for (qsizetype i = addedBefore; i < added.size(); ++i)
        unchanged.append(added.at(i));
    for (qsizetype i = modifiedBefore; i < modified.size(); ++i)
        unchanged.append(modified.at(i));
    added.resize(addedBefore);
    modified.resize(modifiedBefore);
    return false;
}

// Runs inside importMedia's transaction with the mutex held. It looks the record up, then inserts
// it, leaves its row as it is, or rewrites it.
ZEPDB::State ZEPDB::insertOrUpdateMedia(MediaStatements &statements, MediaInfo *info)
{
    auto *record = dynamic_cast<LocalMediaInfo *>(info);
    if (!record)
        return State::Failed;

    QSqlQuery &lookup = statements.lookup;
    // Either key finds the row: the id for a record that was stored before, the path for one that
    // does not know its id yet. Only the first match is read.
    lookup.addBindValue(record->m_id);
    lookup.addBindValue(record->m_path);
    if (!lookup.exec() || !lookup.next()) {
        lookup.finish();
        // The values follow the insert's placeholders; `true` fills IsValid, so a new row starts
        // out valid.
        if (!execPrepared(statements.insert,
                          {record->m_path, fileNameOf(record->m_path), record->source(), record->m_type,
                           record->m_width, record->m_height, record->m_lastModified, true,
                           record->m_duration, record->m_orientation}))
            return State::Failed;
        // id is an INTEGER PRIMARY KEY, which SQLite makes an alias of the rowid, so the last
        // insert id is the row's id.
        record->m_id = statements.insert.lastInsertId().toInt();
        return State::Added;
    }

    // Everything needed is copied out before finish(), after which the lookup has no current row
    // to read.
    const int rowId = lookup.value(0).toInt();
    const QDateTime stored = variantToUtcDateTime(lookup.value(1));
    const bool valid = lookup.value(2).toInt() != 0;
    const int width = lookup.value(3).toInt();
    const int height = lookup.value(4).toInt();
    const int orientation = static_cast<int>(lookup.value(5).toUInt());
    lookup.finish();
    // A record found by its path takes over the stored id here, whether or not the row is
    // rewritten below.
    record->m_id = rowId;

    // Modification time, width, height and orientation decide. A different duration alone does not
    // rewrite the row; updateMediaInfo is the way to store one.
    if (record->m_lastModified == stored && record->m_width == width && record->m_height == height &&
        record->m_orientation == orientation) {
        if (valid)
            return State::Unchanged;
        // The file is the same but its row was flagged invalid: only the flag is set again, so
        // that a later purge keeps the row.
        execPrepared(statements.revalidate, {true, rowId});
        return State::Unchanged;
    }

    // Sets IsValid too, so a changed row needs no separate revalidation. rowId comes last, for the
    // WHERE clause.
    if (!execPrepared(statements.update, {record->m_path, fileNameOf(record->m_path), record->m_type,
                                          record->m_width, record->m_height, record->m_lastModified, true,
                                          record->m_duration, record->m_orientation, rowId}))
        return State::Failed;
    return State::Modified;
}

// Flags every row of the source at once. Called with false before an import, it leaves only the
// rows the import did not meet for purgeInvalidMedia to delete.
bool ZEPDB::setMediaValid(int source, bool valid)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlQuery query(database());
    return execBound(query, QStringLiteral("UPDATE  MediaClip SET IsValid = ? WHERE mediaSource = ?"),
                     {valid, source});
}

// Reads the ids first, because they are gone after the delete. Both statements run under one lock
// with the same condition, so no other method here can flag a row in between. The ids are appended
// before the delete runs and name deleted rows only when the result is true.
bool ZEPDB::purgeInvalidMedia(int source, QList<int> &deletedIds)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlQuery query(database());
    if (!execBound(query, QStringLiteral("SELECT id FROM MediaClip WHERE IsValid = ? AND mediaSource = ?"),
                   {false, source}))
        return false;
    while (query.next())
        deletedIds.append(query.value(0).toInt());
    return execBound(query, QStringLiteral("DELETE FROM MediaClip WHERE IsValid = ? AND mediaSource = ?"),
                     {false, source});
}

// The width and height stored here are what the next import compares a record with: if the record
// brings other numbers, its row is rewritten. The modification time and IsValid stay as they were.
bool ZEPDB::updateMediaInfo(int id, int duration, int width, int height)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlQuery query(database());
    return execBound(
        query, QStringLiteral("UPDATE  MediaClip SET vDuration = ?, width = ?, height = ? WHERE id = ?"),
        {duration, width, height, id});
}

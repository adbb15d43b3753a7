/*
 * Runs the application's hub, AppModule, against a real per-user data folder and checks its
 * settings, identity, sealed password, device filter, services and teardown. The fixture empties
 * that folder and builds a new hub before each test; a test calls init() itself when it needs the
 * settings file. Settings are checked from two sides: through the hub's getters and through the
 * test's own view of Velto.ini, as QSettings or raw bytes. Wherever a test restarts the hub or
 * wipes the folder, the old hub is destroyed first, so that two never overlap.
 */
#include "appmodule.h"
#include "datamanager.h"
#include "dmcagentimpl.h"
#include "memorycache.h"
#include "resourcescacheimpl.h"
#include "thumbnaillistener.h"
#include "thumbnailmanager.h"
#include "utilities.h"
#include "waitfor.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>
#include <QSettings>
#include <QSignalSpy>
#include <QUuid>

#include <climits>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The hub starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

QString userName()
{
    const struct passwd *pw = ::getpwuid(::getuid());
    // The result is empty when the user has no passwd entry. Several tests expect this same name
    // as the hub's default "Name".
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Holds the one hub of the running test. The hub is built but not initialised, so a test can look
// at what the constructor alone provides or replace the hub before init().
class AppModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        // Each test starts as a first start for the user.
        QDir(appDataFolder()).removeRecursively();
        module = std::make_unique<AppModule>();
    }
    // Does no harm when a test has already reset the hub, since resetting an empty unique_ptr does
    // nothing.
    void TearDown() override { module.reset(); }

    QString iniPath() const { return appDataFolder() + QStringLiteral("/Velto.ini"); }
    // Gives the file as it lies on disk, without QSettings parsing or unescaping. A file that
    // can't be opened reads as empty, so a check that some text is absent also passes when there
    // is no file.
    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<AppModule> module;
};

bool looksLikeUuid(const QString &text)
{
    // 36 characters are 32 hex digits and 4 hyphens, which rules out QUuid's form in braces with
    // its 38. Text that doesn't parse gives a null QUuid, so it fails here just as the all-zero
    // one does.
    return text.size() == 36 && !QUuid::fromString(text).isNull() && text == text.toLower();
}

TEST_F(AppModuleTest, FirstStartWritesExactlyUuidAndName)
{
    ASSERT_TRUE(module->init());
    EXPECT_EQ(module->settingsPath(), iniPath());
    QSettings ini(iniPath(), QSettings::IniFormat);
    // Comparing the whole list makes any additional key written at first start fail the test.
    EXPECT_EQ(ini.allKeys(), (QStringList{QStringLiteral("Name"), QStringLiteral("UUID")}));
    EXPECT_TRUE(looksLikeUuid(ini.value(QStringLiteral("UUID")).toString()));
    EXPECT_EQ(ini.value(QStringLiteral("Name")).toString(), userName());

    // A second start leaves the file alone and keeps the identity.
    const QByteArray before = iniBytes();
    const QString uuid = module->uuid();
    // Resetting before make_unique matters: a plain assignment would build the second hub while
    // the first is still alive.
    module.reset();
    module = std::make_unique<AppModule>();
    ASSERT_TRUE(module->init());
    EXPECT_EQ(iniBytes(), before);
    EXPECT_EQ(module->uuid(), uuid);
}

TEST_F(AppModuleTest, DefaultsOfEveryKey)
{
    ASSERT_TRUE(module->init());
    // init() has just written Name and UUID. With the file gone, the getters have nothing stored
    // to return and must fall back to their defaults.
    QFile::remove(iniPath());
    EXPECT_EQ(module->remotePassword(), QString());
    EXPECT_EQ(module->dmcName(), userName());
    EXPECT_EQ(module->displayMode(), 0);
    EXPECT_EQ(module->screenIndex(), 0);
    EXPECT_EQ(module->presenterMode(), 0);
    EXPECT_EQ(module->volumeValue(), 0);
    EXPECT_EQ(module->volumeMute(), 0);
    EXPECT_EQ(module->lastVisitedDir(), QString());
    EXPECT_EQ(module->homePage(), QString());
}

TEST_F(AppModuleTest, EveryKeyRoundTrips)
{
    ASSERT_TRUE(module->init());
    // Each row ties an ini key to its setter and getter. The lambdas capture by reference, so they
    // act on whichever hub the fixture holds when they are called. The values differ from the
    // defaults, so a setter that does nothing is noticed.
    const struct {
        const char *key;
        std::function<void()> set;
        std::function<QVariant()> get;
        QVariant value;
    } rows[] = {
        {"Name", [&] { module->setDmcName(QStringLiteral("\u4f1a\u8bae\u5ba4")); },
         [&] { return QVariant(module->dmcName()); }, QStringLiteral("\u4f1a\u8bae\u5ba4")},
        {"DisplayMode", [&] { module->setDisplayMode(1); }, [&] { return QVariant(module->displayMode()); },
         1},
        {"ScreenIndex", [&] { module->setScreenIndex(2); }, [&] { return QVariant(module->screenIndex()); },
         2},
        {"PresenterMode", [&] { module->setPresenterMode(1); },
         [&] { return QVariant(module->presenterMode()); }, 1},
        {"VolumeValue", [&] { module->setVolumeValue(17); }, [&] { return QVariant(module->volumeValue()); },
         17},
        {"VolumeMute", [&] { module->setVolumeMute(1); }, [&] { return QVariant(module->volumeMute()); }, 1},
        {"LastVisitedDir", [&] { module->setLastVisitedDir(QStringLiteral("/media/\u5199\u771f")); },
         [&] { return QVariant(module->lastVisitedDir()); }, QStringLiteral("/media/\u5199\u771f")},
        {"HomePage", [&] { module->setHomePage(QStringLiteral("http://example.org/")); },
         [&] { return QVariant(module->homePage()); }, QStringLiteral("http://example.org/")},
    };
    for (const auto &row : rows) {
        row.set();
        EXPECT_EQ(row.get(), row.value) << row.key;
        QSettings ini(iniPath(), QSettings::IniFormat);
        EXPECT_TRUE(ini.contains(QLatin1String(row.key))) << row.key;
    }
    // Reading back through a new hub: nothing lived only in memory.
    module.reset();
    module = std::make_unique<AppModule>();
    ASSERT_TRUE(module->init());
    EXPECT_EQ(module->volumeValue(), 17);
    EXPECT_EQ(module->homePage(), QLatin1String("http://example.org/"));
}

TEST_F(AppModuleTest, OddStoredValues)
{
    ASSERT_TRUE(module->init());
    {
        // The inner scope destroys this QSettings, which writes its changes out before the hub
        // reads them.
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DisplayMode"), QStringLiteral("wide"));
        // An empty stored name counts as no name: the getter is expected to answer with the login
        // name, not with the empty text.
        ini.setValue(QStringLiteral("Name"), QString());
    }
    EXPECT_EQ(module->displayMode(), 0);
    EXPECT_EQ(module->dmcName(), userName());
}

TEST_F(AppModuleTest, ProjectionSettingsOutsideTheirSetsAreNeitherStoredNorRead)
{
    ASSERT_TRUE(module->init());
    const struct {
        const char *key;
        std::function<void(int)> set;
        std::function<int()> get;
        // The allowed set runs from 0 to this value inclusive, so ScreenIndex with 3 has four
        // valid values.
        int highest;
    } keys[] = {
        {"DisplayMode", [&](int v) { module->setDisplayMode(v); }, [&] { return module->displayMode(); }, 1},
        {"ScreenIndex", [&](int v) { module->setScreenIndex(v); }, [&] { return module->screenIndex(); }, 3},
        {"PresenterMode", [&](int v) { module->setPresenterMode(v); },
         [&] { return module->presenterMode(); }, 1},
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.key);
        // Every value of the set goes in and comes back.
        for (int v = 0; v <= key.highest; ++v) {
            key.set(v);
            EXPECT_EQ(key.get(), v);
        }
        // Outside it the setter leaves the file as it was.
        key.set(key.highest);
        // The stored value is now the highest allowed one, which is not 0, so both a wrong write
        // and a reset to the default would show. For ScreenIndex, setting 4 must leave 3 in the
        // file.
        for (int v : {key.highest + 1, -1, 99999, INT_MIN, INT_MAX}) {
            key.set(v);
            // Reads the stored value and not the getter, because the getter turns values outside
            // the set into 0 and would hide what the setter had stored.
            EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value(QLatin1String(key.key)).toInt(),
                      key.highest)
                << v;
        }
        // What an earlier version stored unchecked reads as the default.
        for (const char *stored : {"99999", "-1", "4", "99999999999", "wide"}) {
            // The temporary QSettings ends with this statement and writes the value out, so the
            // getter on the next line meets it.
            QSettings(iniPath(), QSettings::IniFormat)
                .setValue(QLatin1String(key.key), QLatin1String(stored));
            EXPECT_EQ(key.get(), 0) << stored;
        }
    }
}

TEST_F(AppModuleTest, PasswordIsStoredSealed)
{
    ASSERT_TRUE(module->init());
    const QString secret = QStringLiteral("pr0j\u00e9ctor-\u5bc6\u7801");
    module->setRemotePassword(secret);
    EXPECT_EQ(module->remotePassword(), secret);

    const QByteArray file = iniBytes();
    EXPECT_FALSE(file.contains(secret.toUtf8()));
    // An ini file may hold non-ASCII characters in escaped form, where the UTF-8 search above
    // would miss a password stored in the clear. The plain ASCII start would still be found.
    EXPECT_FALSE(file.contains("pr0j"));
    QSettings ini(iniPath(), QSettings::IniFormat);
    const QString stored = ini.value(QStringLiteral("RemotePassword")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("sbx1:")));

    // The key lives apart from the settings, readable by the user alone.
    const QFileInfo key(module->secretKeyPath());
    ASSERT_TRUE(key.isFile());
    // Masks out the read and write bits of the owner; whatever remains must be empty. An execute
    // bit fails the check as well as any right for group or others.
    EXPECT_EQ(key.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    // The settings file without its key reveals nothing.
    QFile::remove(module->secretKeyPath());
    // The same hub returned the password a moment ago, so this also requires the getter to depend
    // on the key file at each read and not on a copy in memory.
    EXPECT_EQ(module->remotePassword(), QString());
}

TEST_F(AppModuleTest, PlainPasswordOfAnEarlierVersionIsReadThenSealed)
{
    ASSERT_TRUE(module->init());
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        // The value lacks the "sbx1:" start of the sealed form, and the getter must then return it
        // as it stands. The clear text is required to be gone only after the next set.
        ini.setValue(QStringLiteral("RemotePassword"), QStringLiteral("admin123"));
    }
    EXPECT_EQ(module->remotePassword(), QLatin1String("admin123"));
    module->setRemotePassword(QStringLiteral("admin123"));
    EXPECT_FALSE(iniBytes().contains("admin123"));
    EXPECT_EQ(module->remotePassword(), QLatin1String("admin123"));
}

TEST_F(AppModuleTest, UuidIsMadeOnceAndStoredEvenUnderConcurrentReads)
{
    ASSERT_TRUE(module->init());
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        // init() has already stored a UUID. Removing it makes the threads below compete to create
        // a new one.
        ini.remove(QStringLiteral("UUID"));
    }
    // The stack's threads read the identity while the GUI may too.
    std::vector<QString> seen(8);
    // The vector of results has its full size before the threads start, and each thread writes
    // only its own element, so the results need no lock.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = module->uuid(); });
    for (auto &t : threads)
        t.join();
    for (const QString &id : seen) {
        EXPECT_TRUE(looksLikeUuid(id));
        // Threads that lose the race must return the winner's UUID, not one they made themselves.
        EXPECT_EQ(id, seen.front());
    }
    QSettings ini(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("UUID")).toString(), seen.front());
    EXPECT_EQ(module->uuid(), seen.front());
}

TEST_F(AppModuleTest, DeviceFilterMatchesTheFragmentCaseSensitively)
{
    const QByteArray fragment = AppModule::udnFragment().toLatin1();
    // 23 characters are the first four groups of a UUID with their hyphens: 8+1+4+1+4+1+4. The
    // rows below add a hyphen and 12 digits to reach the full 36.
    ASSERT_EQ(fragment.size(), 23);
    // Upper case changes nothing in a fragment made of digits alone, so the second row takes its
    // expected answer from comparing the two.
    const QByteArray upper = fragment.toUpper();
    const struct {
        QByteArray udn;
        bool accepted;
    } rows[] = {
        {"uuid:" + fragment + "-0011223344aa", true},
        {"uuid:" + upper + "-0011223344AA", upper == fragment},
        {"uuid:00000000-0000-0000-0000-000000000000", false},
        {"", false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(AppModule::acceptsUdn(row.udn.constData()), row.accepted) << row.udn.constData();
        // The renderer record: a row of words, the first the UDN text.
        const void *record[13] = {row.udn.constData()};
        // The remaining twelve words are null. accept() must give the same answer as acceptsUdn()
        // does for the text in the first word.
        EXPECT_EQ(module->accept(reinterpret_cast<YRGUPNP_MediaRenderDesc *>(record)), row.accepted);
    }
    EXPECT_FALSE(AppModule::acceptsUdn(nullptr));
    EXPECT_FALSE(module->accept(nullptr));
}

TEST_F(AppModuleTest, InstanceAndServicesLifetime)
{
    // init() is not called in this test: the services below have to exist once the constructor is
    // done.
    EXPECT_EQ(AppModule::instance(), module.get());
    EXPECT_NE(module->resourceCache(), nullptr);
    EXPECT_NE(module->database(), nullptr);
    EXPECT_NE(module->dataManager(), nullptr);
    EXPECT_NE(module->thumbnailManager(), nullptr);
    // The agent exists from the start, stays the same object, and is down
    // until the main window starts it.
    DMCAgentImpl *agent = module->dmcAgent();
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(module->dmcAgent(), agent);
    EXPECT_FALSE(agent->isUp());
    // Started, the stack is up until the hub goes (the answer only says
    // whether the stack found an address to work on).
    module->startDmcAgent();
    EXPECT_TRUE(agent->isUp());
    module->setImportList({QStringLiteral("/a.jpg"), QStringLiteral("/b.mp4")});
    EXPECT_EQ(module->importList().size(), 2);
    // Destroys the hub while the stack is up. The agent pointer taken above must not be used after
    // this.
    module.reset();
    EXPECT_EQ(AppModule::instance(), nullptr);
}

TEST_F(AppModuleTest, ADatabaseThatCannotBeOpenedLeavesNone)
{
    module.reset();
    QDir(appDataFolder()).removeRecursively();
    // With a folder at this path the database can't be opened as a file, whatever rights the user
    // running the test has.
    ASSERT_TRUE(QDir().mkpath(appDataFolder() + QStringLiteral("/Velto.db"))); // a folder, not a file
    module = std::make_unique<AppModule>();
    EXPECT_EQ(module->database(), nullptr);
    ASSERT_NE(module->dataManager(), nullptr);
    EXPECT_TRUE(module->init());
    // Without a database the data manager still exists and answers queries with an empty list, so
    // callers need no null check on it.
    EXPECT_TRUE(module->dataManager()->mediaList(1, 1).isEmpty());
}

// History, bookmarks, library paths and the key of the sealed password are
// the user's alone, whatever the umask: on a first start and on a start over
// a tree that an earlier version left readable to everyone.
TEST_F(AppModuleTest, DataFolderAndItsFilesArePrivate)
{
    const QString folder = appDataFolder();
    // The parent of the data folder is wiped and checked too, since its mode also has to be 0700.
    const QString vendor = QFileInfo(folder).absolutePath();
    const auto mode = [](const QString &path) {
        struct stat st {
        };
        // lstat looks at the entry itself and doesn't follow a link. The mask 07777 keeps the
        // set-id and sticky bits, so a stray one fails the comparison; -1 stands for a path that
        // can't be examined.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const struct {
        const char *name;
        bool earlierTree;
    } rows[] = {
        {"first start", false},
        {"over a 0755 and 0644 tree", true},
    };
    // Under 022 new folders would normally come out as 0755 and new files as 0644, so modes of
    // 0700 and 0600 can't be owed to the caller's umask.
    const mode_t savedMask = ::umask(022);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        module.reset();
        ASSERT_TRUE(QDir(vendor).removeRecursively());
        if (row.earlierTree) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/cache")));
            for (const QString &dir : {vendor, folder, folder + QStringLiteral("/cache")})
                ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
            for (const char *name : {"Velto.db", "Velto.ini", "Velto.key"}) {
                QFile file(folder + QLatin1Char('/') + QLatin1String(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // A key of the sealed form's length; the other two empty.
                if (file.fileName().endsWith(QLatin1String(".key")))
                    file.write(QByteArray(32, 'k'));
                file.close();
                ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
            }
        }
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        ASSERT_NE(module->database(), nullptr);
        // Makes the hub use the key and change Velto.ini after the start, so the modes read below
        // are those left after a write.
        module->setRemotePassword(QStringLiteral("secret"));
        for (const QString &dir : {vendor, folder, folder + QStringLiteral("/cache")})
            EXPECT_EQ(mode(dir), 0700) << dir.toStdString();
        for (const char *name : {"Velto.db", "Velto.ini", "Velto.key"})
            EXPECT_EQ(mode(folder + QLatin1Char('/') + QLatin1String(name)), 0600) << name;
        // The database's logs take the database's mode.
        for (const char *name : {"Velto.db-wal", "Velto.db-shm"}) {
            const int logMode = mode(folder + QLatin1Char('/') + QLatin1String(name));
            // The logs need not exist at this moment, which gives -1. If they do, they must be as
            // private as the database.
            EXPECT_TRUE(logMode == -1 || logMode == 0600) << name << " " << logMode;
        }
        EXPECT_EQ(module->remotePassword(), QStringLiteral("secret"));
    }
    ::umask(savedMask);
}

// The thumbnail service with its file cache and the local-file source; at exit
// the worker stops before the cache and the source it is using go.
TEST_F(AppModuleTest, ThumbnailServiceWiredAndTornDownInOrder)
{
    ThumbnailManager *manager = module->thumbnailManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(QFileInfo(appDataFolder() + QStringLiteral("/cache")).isDir());
    ASSERT_NE(manager->fetcher(CThumbnailInfo::LocalFileSource), nullptr);

    struct Item : ThumbnailItem {
        CThumbnailInfo info;
        CThumbnailInfo thumbnailInfo(int) override { return info; }
    } items[2];
    struct Listener : ThumbnailListener {
        int calls = 0;
        // The comma expression counts the call, then returns true.
        bool onThumbnailReady(ThumbnailItem *, int, QPixmap *) override { return ++calls, true; }
    } listener;
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    for (int i = 0; i < 2; ++i) {
        const QString path = appDataFolder() + QStringLiteral("/photo%1.jpg").arg(i);
        ASSERT_TRUE(photo.save(path));
        // The differing second argument, 1000 or 1001, and the differing path give each photo its
        // own cache key, so the second request can't be met by the first one's thumbnail.
        items[i].info = CThumbnailInfo(thumbnailCacheKey(path, 1000 + i), CThumbnailInfo::LocalFileSource,
                                       CThumbnailInfo::PhotoKind, path, 1);
    }
    const uint32_t id = manager->newListenerId();
    manager->registerListener(id, &listener);
    manager->request(id, &items[0], 0);
    // Events are processed inside the condition because this thread is held in the wait and would
    // otherwise deliver nothing that is queued for it.
    ASSERT_TRUE(velto::test::WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return listener.calls == 1;
        },
        20000));
    // Made by the source and kept in the cache folder under its key.
    EXPECT_EQ(QImage(appDataFolder() + QStringLiteral("/cache/") + items[0].info.key()).size(),
              QSize(106, 106));

    // A request still under way when the hub goes.
    manager->request(id, &items[1], 0);
    // No events are processed between the request and this reset. The items and the listener are
    // locals declared in the test, so they outlive the hub and its worker.
    module.reset();
    // The count stays at the first photo's one call: teardown must not report the unfinished
    // request to the listener.
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(AppModuleTest, UnchangedAddressesSignalNothing)
{
    QSignalSpy spy(module.get(), &AppModule::networkChanged);
    module->checkNetworkState();
    // The first check compares with what the hub knew beforehand, the second with what the first
    // left behind; neither may signal.
    module->checkNetworkState();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(AppModuleTest, ImageCacheSharesLoadsAndForgets)
{
    ResourcesCacheImpl &cache = *module->resourceCache();
    for (int id = 0; id < ResourcesCacheImpl::kCount; ++id)
        EXPECT_FALSE(cache.pixmap(id).isNull()) << ResourcesCacheImpl::resourcePath(id).toStdString();
    QPixmap &first = cache.pixmap(12);
    // Kept as a number, so it can still be compared after clear(), when the reference may no
    // longer be used.
    const qint64 key = first.cacheKey();
    EXPECT_EQ(&cache.pixmap(12), &first);
    EXPECT_EQ(cache.pixmap(12).cacheKey(), key);
    cache.clear();
    QPixmapCache::clear(); // Qt's own pixmap cache would hand back the old data
    EXPECT_FALSE(cache.pixmap(12).isNull());
    EXPECT_NE(cache.pixmap(12).cacheKey(), key);
    // The loop above demands an image for each id below kCount, so 23 has to lie past the end. Ids
    // outside the range on either side give a null pixmap.
    EXPECT_TRUE(cache.pixmap(23).isNull());
    EXPECT_TRUE(cache.pixmap(-1).isNull());
}

TEST_F(AppModuleTest, CacheRegistryFollowsLifetimes)
{
    // The registry may already hold caches when the test begins, so the checks are relative to
    // this list and not to an empty one.
    const QList<MemoryCache *> before = memoryCaches();
    {
        ResourcesCacheImpl extra;
        EXPECT_EQ(memoryCaches().size(), before.size() + 1);
        EXPECT_EQ(memoryCaches().last(), &extra);
        extra.pixmap(1);
        clearAllMemoryCaches();
    }
    // The cache is destroyed by now and must have left the registry; otherwise
    // clearAllMemoryCaches() would later reach a dead object.
    EXPECT_EQ(memoryCaches(), before);
}

} // namespace

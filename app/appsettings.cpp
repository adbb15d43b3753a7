// AppModule's settings accessors over "Velto.ini". Every access opens the file
// afresh: there is no copy in memory that could go stale, and the stack's
// threads read the UUID and the screen index while the GUI writes.

#include "appmodule.h"

#include "appsettings.h"
#include "utilities.h"

#include "datafolder/datafolder.h"
#include "secretbox/secretbox.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{

// Serialises the make-once of the UUID: two threads that both find the key
// missing must not store two different identities.
QMutex g_uuidLock;

QString systemUserName()
{
    std::vector<char> buffer(1024);
    struct passwd pwd {
    };
    struct passwd *result = nullptr;
    if (::getpwuid_r(::getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString AppModule::secretKeyPath() const
{
    return appDataFolder() + QStringLiteral("/Velto.key");
}

void AppModule::writeValue(const char *key, const QVariant &value)
{
    if (m_settingsPath.isEmpty())
        return;
    {
        QSettings settings(m_settingsPath, QSettings::IniFormat);
        settings.setValue(QLatin1String(key), value);
    }
    // A file made anew takes the umask's mode.
    datafolder::makeFilePrivate(m_settingsPath);
}

QVariant AppModule::readValue(const char *key, const QVariant &fallback) const
{
    if (m_settingsPath.isEmpty())
        return fallback;
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    return settings.value(QLatin1String(key), fallback);
}

void AppModule::ensureSettingsFile()
{
    m_settingsPath = appDataFolder() + QStringLiteral("/Velto.ini");
    if (QFileInfo(m_settingsPath).isFile()) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "INI file has exist";
        return;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "set INI file";
    writeValue("UUID", uuid());
    writeValue("Name", dmcName());
}

void AppModule::setRemotePassword(const QString &password)
{
    if (password.isEmpty()) {
        writeValue("RemotePassword", QString());
        return;
    }
    const std::optional<QString> sealed = secretbox::seal(password, secretKeyPath());
    if (!sealed) {
        // Storing it in the clear would defeat the point; the change is lost,
        // as with any setting the file cannot take.
        qWarning() << "dovra log:"
                   << "cannot protect the projector password; not stored";
        return;
    }
    writeValue("RemotePassword", *sealed);
}

QString AppModule::remotePassword() const
{
    const QString stored = readValue("RemotePassword", QString()).toString();
    if (!secretbox::isSealed(stored))
        return stored; // written in the clear by an earlier version
    return secretbox::open(stored, secretKeyPath()).value_or(QString());
}

void AppModule::setDmcName(const QString &name)
{
    writeValue("Name", name);
}

QString AppModule::dmcName() const
{
    const QString name = readValue("Name", QString()).toString();
    return name.isEmpty() ? systemUserName() : name;
}

QString AppModule::uuid() const
{
    QMutexLocker locker(&g_uuidLock);
    const QString stored = readValue("UUID", QString()).toString();
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (!m_settingsPath.isEmpty()) {
        QSettings settings(m_settingsPath, QSettings::IniFormat);
        settings.setValue(QStringLiteral("UUID"), made);
    }
    return made;
}

// The projection settings go into the push URL and pick the renderer
// instance: a value outside its set is not stored, and one found in the file
// reads as the default.
void AppModule::setDisplayMode(int mode)
{
    if (projection::isDisplayMode(mode))
        writeValue("DisplayMode", mode);
}
int AppModule::displayMode() const
{
    const int mode = readValue("DisplayMode", 0).toInt();
    return projection::isDisplayMode(mode) ? mode : 0;
}

void AppModule::setScreenIndex(int index)
{
    if (projection::isScreenIndex(index))
        writeValue("ScreenIndex", index);
}
int AppModule::screenIndex() const
{
    const int index = readValue("ScreenIndex", 0).toInt();
    return projection::isScreenIndex(index) ? index : 0;
}

void AppModule::setPresenterMode(int mode)
{
    if (projection::isPresenterMode(mode))
        writeValue("PresenterMode", mode);
}
int AppModule::presenterMode() const
{
    const int mode = readValue("PresenterMode", 0).toInt();
    return projection::isPresenterMode(mode) ? mode : 0;
}

void AppModule::setVolumeValue(int value)
{
    writeValue("VolumeValue", value);
}
int AppModule::volumeValue() const
{
    return readValue("VolumeValue", 0).toInt();
}

void AppModule::setVolumeMute(int mute)
{
    writeValue("VolumeMute", mute);
}
int AppModule::volumeMute() const
{
    return readValue("VolumeMute", 0).toInt();
}

void AppModule::setLastVisitedDir(const QString &dir)
{
    writeValue("LastVisitedDir", dir);
}
QString AppModule::lastVisitedDir() const
{
    return readValue("LastVisitedDir", QString()).toString();
}

void AppModule::setHomePage(const QString &url)
{
    writeValue("HomePage", url);
}
QString AppModule::homePage() const
{
    return readValue("HomePage", QString()).toString();
}

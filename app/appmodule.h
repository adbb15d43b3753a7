#pragma once
// The services hub: built once by main, reached by every part of the program
// through AppModule::instance(). It owns the long-lived services, the settings
// file, the last import request and the renderer filter, and watches the local
// IPv4 addresses.

#include "devicefilter.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class DMCAgentImpl;
class DataManager;
class ThumbnailManager;
class ResourcesCacheImpl;
class FileThumbnailFetcher;
class FileThumbnailCacheFetcher;
class ZEPDB;

class AppModule : public QObject, public DeviceFilter
{
    Q_OBJECT
public:
    AppModule();
    ~AppModule() override;

    static AppModule *instance();

    bool init();

    // Services; null until the subsystem that provides one is part of the build.
    ZEPDB *database() const { return m_database; }
    DMCAgentImpl *dmcAgent() const { return m_dmcAgent; }
    DataManager *dataManager() const { return m_dataManager; }
    ThumbnailManager *thumbnailManager() const { return m_thumbnailManager; }
    ResourcesCacheImpl *resourceCache() const { return m_resourceCache; }

    void setImportList(const QStringList &files) { m_importList = files; }
    QStringList importList() const { return m_importList; }

    // Starts the DLNA agent with this hub as its renderer filter. False when
    // there is no agent or it did not start.
    bool startDmcAgent();

    bool accept(YRGUPNP_MediaRenderDesc *renderer) override;
    // The rule behind accept(): the UDN holds the maker's fragment (case-sensitive).
    static bool acceptsUdn(const char *udn);
    static QString udnFragment();

    // Settings file "Velto.ini" in the data folder.
    QString settingsPath() const { return m_settingsPath; }
    void ensureSettingsFile();
    // Seals the password before it is stored; the file alone does not reveal it.
    void setRemotePassword(const QString &password);
    QString remotePassword() const;
    void setDmcName(const QString &name);
    QString dmcName() const;
    // The controller's identity: made once, stored, then the same on every call.
    QString uuid() const;
    void setDisplayMode(int mode);
    int displayMode() const;
    void setScreenIndex(int index);
    int screenIndex() const;
    void setPresenterMode(int mode);
    int presenterMode() const;
    void setVolumeValue(int value);
    int volumeValue() const;
    void setVolumeMute(int mute);
    int volumeMute() const;
    void setLastVisitedDir(const QString &dir);
    QString lastVisitedDir() const;
    void setHomePage(const QString &url);
    QString homePage() const;

    // The key file that seals the projector password, beside the settings.
    QString secretKeyPath() const;

signals:
    void networkChanged(bool active);

public slots:
    void checkNetworkState();

private:
    void writeValue(const char *key, const QVariant &value);
    QVariant readValue(const char *key, const QVariant &fallback) const;

    DMCAgentImpl *m_dmcAgent = nullptr;
    DataManager *m_dataManager = nullptr;
    ThumbnailManager *m_thumbnailManager = nullptr;
    ResourcesCacheImpl *m_resourceCache = nullptr;
    FileThumbnailFetcher *m_thumbnailFetcher = nullptr;
    FileThumbnailCacheFetcher *m_thumbnailCache = nullptr;
    ZEPDB *m_database = nullptr;
    QTimer m_pollTimer;
    QStringList m_ipAddresses;
    QStringList m_importList;
    QString m_settingsPath;
};

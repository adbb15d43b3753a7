#pragma once
// The DLNA controller agent: creates the stack component, starts the stack
// with the program's callback tables, keeps its own copies of the renderers
// and media servers the stack reports, owns the renderer controllers, and
// restarts the stack when the local address it works on goes away.
//
// Threads and locks: the stack calls the callbacks on its timer thread while
// it holds its global lock; the callbacks take the agent's mutex, which
// guards the maps, the callback state, m_currentWorkIp and the controller
// list. The GUI thread never holds the agent's mutex across a call into the
// stack, and both hand-overs to the GUI thread (renderer notices and action
// results) are queued, never blocking.

#include "dmcagent.h"
#include "volumestate.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QStringList>

#include <atomic>

struct ComponentContext;
class UninitThread;

// The state all four callback tables carry as their user-data word.
struct AgentCallbackState {
    RendererProtocolInfoList *protocolInfo = nullptr;
    VolumeState volume;
    char *currentServerUdn = nullptr;
    char *currentRendererUdn = nullptr;
};

class DMCAgentImpl : public DMCAgent
{
    Q_OBJECT
public:
    DMCAgentImpl();
    ~DMCAgentImpl() override;

    bool initialize(DeviceFilter *filter) override;
    void unInitialize() override;
    DMRController *createController(YRGUPNP_MediaRenderDesc *renderer) override;
    void destroyController(DMRController *controller) override;
    void setCurrentRenderer(YRGUPNP_MediaRenderDesc *renderer) override;
    DMRController *currentController() override;

    void sendGetDmrName(const char *udn);
    bool acceptRenderer(YRGUPNP_MediaRenderDesc *renderer);
    QString localAddress() const;
    bool isUp() const { return m_component != nullptr; }
    UpnpComponent *component() const { return m_component; }
    VolumeState *volumeState() { return &m_state.volume; }
    // Tests run the agent's controllers against a stand-in of the stack's
    // function table; only taken while the stack is down.
    void useComponentForTesting(UpnpComponent *component);

    // The copies listed now (for tests and the device list's start).
    QStringList rendererUdns() const;
    QStringList serverUdns() const;
    int controllerCount() const;
    // The listed copy of a renderer, or null.
    YRGUPNP_MediaRenderDesc *rendererCopy(const QByteArray &udn) const;

    // Stack callbacks (renderer table).
    static int32_t OnRenderAdded(YRGUPNP_MediaRenderDesc *render, void *userData);
    static int32_t OnRenderRemoved(YRGUPNP_MediaRenderDesc *render, void *userData);
    static int32_t OnRenderMoved(YRGUPNP_MediaRenderDesc *render, void *userData);
    static int32_t OnRenderSubscribed(YRGUPNP_MediaRenderDesc *render, int32_t cm, int32_t avt, int32_t rcs,
                                      YRGUPNP_UpdateId updateId, void *userData);
    static int32_t OnGetCurrentTransportActions(int32_t result, const char *actions, int32_t cookie,
                                                const char *udn, uint32_t handle);
    static int32_t OnSetAVTransportURI(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnPlay(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t onPause(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnStop(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnSeek(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnSetVolume(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnGetVolume(int32_t result, uint32_t volume, int32_t cookie, const char *udn,
                               uint32_t handle);
    static int32_t OnSetMute(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnGetMute(int32_t result, int32_t mute, int32_t cookie, const char *udn, uint32_t handle);
    static int32_t OnGetMediaInfo(int32_t result, YRGUPNP_MediaInfo *info, int32_t cookie, const char *udn,
                                  uint32_t handle);
    static int32_t OnGetPositionInfo(int32_t result, YRGUPNP_PositionInfo *info, int32_t cookie,
                                     const char *udn, uint32_t handle);
    static int32_t OnGetProtocolInfo(int32_t result, RendererProtocolInfoList *info, int32_t cookie,
                                     const char *udn, uint32_t handle);
    static int32_t OnGetTransportInfo(int32_t result, YRGUPNP_TransportInfo *info, int32_t cookie,
                                      const char *udn, uint32_t handle);
    // Server, local-server and upload tables.
    static int32_t OnServerAdded(YRGUPNP_MediaServerDesc *server, void *userData);
    static int32_t OnServerRemoved(YRGUPNP_MediaServerDesc *server, void *userData);
    // Answers to requests this program never makes; they only write
    // diagnostics.
    static int32_t OnCreateObject(int32_t result, PresentItem *created, int32_t cookie, uint32_t handle);
    static int32_t OnDestroyObject(int32_t result, int32_t cookie, uint32_t handle);
    static int32_t OnGetSortCapabilities(int32_t result, const char *caps, int32_t cookie, const char *udn);
    static int32_t OnGetSearchCapabilities(int32_t result, const char *caps, int32_t cookie, const char *udn);
    static int32_t OnGetUploadProfiles(int32_t result, const char *profiles, int32_t cookie, const char *udn);
    static int32_t OnServerSubscribed(YRGUPNP_MediaServerDesc *server, int32_t cm, int32_t cds,
                                      YRGUPNP_UpdateId updateId, void *userData);
    static int OnBrowseRequest(DmsBrowseRequestInfo *info, void **answer, void *userData);
    static void OnUploadResult(uint32_t uploaderId, uint32_t result, void *userData);
    // The file server's thumbnail of a shared music file: a 600 x 600 JPEG
    // with the cover and the title and album lines. Runs on the stack's
    // timer thread with the stack lock held, so it paints on QImage only.
    static int OnGetFileThumbnail(int thumbnailClass, const char *path, void **data, size_t *length);
    static int makeFileThumbnail(const QString &path, void **data, size_t *length);
    static void composeThumbnailJpeg(const QImage &cover, const QString &title, const QString &album,
                                     void **data, size_t *length);

    // Puts the program's callbacks into the four callback tables and the
    // file server's table of a zeroed block, with `userData` as each
    // table's user-data word.
    static void fillCallbackTables(StackInitParams &params, void *userData);

    // The callbacks' work, on the stack thread.
    void renderAdded(YRGUPNP_MediaRenderDesc *render);
    void renderRemoved(YRGUPNP_MediaRenderDesc *render);
    void renderMoved(YRGUPNP_MediaRenderDesc *render);
    void serverAdded(YRGUPNP_MediaServerDesc *server);
    void serverRemoved(YRGUPNP_MediaServerDesc *server);
    // Hands `call` to the bound controller on its thread when the answer is
    // to a request it made (its renderer and its cookie); false when there
    // is none to take it.
    bool relayToController(const char *udn, int32_t cookie, std::function<void(DMRController *)> call);
    // Runs `call` on the bound controller here, under the mutex, when `udn`
    // is its renderer's (vendor replies and notices).
    bool withController(const char *udn, const std::function<void(DMRController *)> &call);
    bool hasController() const;
    // Whether the file server could not start (its fixed port is held,
    // typically by another copy of the program): nothing can be pushed.
    bool fileServerFailed() const;
    void storeReportedVolume(int volume);
    void storeReportedMute(int mute);

signals:
    void sigDmrNameRet(QStringList list);

public slots:
    void onNetworkChanged(bool active);
    void onUninitDone();

private:
    void announceAdded(const QByteArray &udn);
    // Serves files on our address towards the renderer (facingaddress.h),
    // if one faces it, and makes it the working address that the presence
    // notices name and a network change checks: starts the file server
    // there, or has the running one take it on and name it in its URLs.
    // Takes the mutex for the fields it sets; the GUI thread calls it
    // without holding the mutex, as it never holds it across a call into
    // the stack.
    void serveFilesTowards(const YRGUPNP_MediaRenderDesc *render);
    void announceMoved(const QByteArray &udn, const QByteArray &address, const QByteArray &reached);

    QMap<QByteArray, YRGUPNP_MediaServerDesc *> m_servers;
    QMap<QByteArray, YRGUPNP_MediaRenderDesc *> m_renderers;
    DeviceFilter *m_filter = nullptr;
    QList<DMRController *> m_controllers;
    mutable QRecursiveMutex m_mutex;
    UpnpComponent *m_component = nullptr;
    ComponentContext *m_context = nullptr;
    StackInitParams *m_initParams = nullptr;
    char *m_logFile = nullptr;
    QString m_currentWorkIp;
    bool m_fileServerFailed = false;
    AgentCallbackState m_state;
    // The cookie of the next controller's requests (GUI thread only).
    int32_t m_nextCookie = 1;
    // An off-thread tear-down under way; the restart never makes one.
    UninitThread *m_uninitThread = nullptr;
};

// Renderer table slot 20: the answer to GetTransportSettings, which this
// program never asks; diagnostics only.
int32_t OnGetTransportSettings(int32_t result, YRGUPNP_TransportSettings *settings, int32_t cookie,
                               const char *udn, uint32_t handle);
// Says on standard output that a renderer cannot be reached.
void logRendererUnavailable(const YRGUPNP_MediaRenderDesc *renderer);

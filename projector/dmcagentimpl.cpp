/*
 * Runs the UPnP stack for the program and owns what hangs on it: the component, the controllers
 * and the copies of the reported renderers and servers. initialize() makes the context, then the
 * component, then the parameter block with the callback tables, and starts the stack;
 * unInitialize() announces the renderers as gone before it takes these down. The GUI thread and
 * the stack's callbacks meet in the maps, the controller list and m_state, so these are read and
 * changed under m_mutex. A network change that loses the working address runs the tear-down and
 * the start again with the same filter.
 */
#include "dmcagentimpl.h"

#include "appmodule.h"
#include "busycursor.h"
#include "devicefilter.h"
#include "dmrcontrollerimpl.h"
#include "recordcopies.h"
#include "stackcall.h"
#include "uninitthread.h"
#include "utilities.h"
#include "vendorreplies.h"

#include "runtime/componentcontext.h"
#include "upnpserverrecords.h"
#include "runtime/mmemory.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

namespace
{

constexpr size_t kTextBufferSize = 260;
constexpr size_t kLogFileTextSize = 128;
constexpr uint16_t kBasePort = 8564;

// The server, local-server and upload tables type their slots as one general callback. Callers
// first static_cast to the exact callback type, so the compiler still checks the signature before
// this cast erases it.
template <typename Fn> YRGUPNP_HostCallback hostSlot(Fn fn)
{
    return reinterpret_cast<YRGUPNP_HostCallback>(fn);
}

} // namespace

DMCAgentImpl::DMCAgentImpl() : DMCAgent(nullptr)
{
    // Queued deliveries need their argument types known to Qt's meta-object system. The pointer's
    // name is written without a space, the normalized form in which Qt looks it up.
    qRegisterMetaType<YRGUPNP_MediaRenderDesc *>("YRGUPNP_MediaRenderDesc*");
    qRegisterMetaType<WifiHotspotInfo>("WifiHotspotInfo");
    qRegisterMetaType<SleepInfo>("SleepInfo");
    if (AppModule *hub = AppModule::instance())
        connect(hub, &AppModule::networkChanged, this, &DMCAgentImpl::onNetworkChanged);
}

DMCAgentImpl::~DMCAgentImpl()
{
    // The disconnect comes first: a late uninitDone would otherwise run onUninitDone() and start
    // the stack again in an agent being destroyed. The wait then keeps the thread object alive
    // until its work has ended.
    if (m_uninitThread) {
        disconnect(m_uninitThread, &UninitThread::uninitDone, this, &DMCAgentImpl::onUninitDone);
        m_uninitThread->wait();
        delete m_uninitThread;
        m_uninitThread = nullptr;
    }
    unInitialize();
}

// Slots not named here keep their value, so the block must be zeroed beforehand for them to be
// null.
void DMCAgentImpl::fillCallbackTables(StackInitParams &p, void *userData)
{
    RenderCallbackTable &r = p.renderCallbacks;
    r.OnRenderAdded = &DMCAgentImpl::OnRenderAdded;
    r.OnRenderRemoved = &DMCAgentImpl::OnRenderRemoved;
    r.OnRenderMoved = &DMCAgentImpl::OnRenderMoved;
    r.OnRenderSubscribed = &DMCAgentImpl::OnRenderSubscribed;
    r.OnGetCurrentTransportActions = &DMCAgentImpl::OnGetCurrentTransportActions;
    r.OnSetAVTransportURI = &DMCAgentImpl::OnSetAVTransportURI;
    r.OnPlay = &DMCAgentImpl::OnPlay;
    r.OnPause = &DMCAgentImpl::onPause;
    r.OnStop = &DMCAgentImpl::OnStop;
    r.OnSeek = &DMCAgentImpl::OnSeek;
    r.OnSetVolume = &DMCAgentImpl::OnSetVolume;
    r.OnGetVolume = &DMCAgentImpl::OnGetVolume;
    r.OnSetMute = &DMCAgentImpl::OnSetMute;
    r.OnGetMute = &DMCAgentImpl::OnGetMute;
    r.OnGetMediaInfo = &DMCAgentImpl::OnGetMediaInfo;
    r.OnGetPositionInfo = &DMCAgentImpl::OnGetPositionInfo;
    r.OnGetProtocolInfo = &DMCAgentImpl::OnGetProtocolInfo;
    r.OnXVroCommand = &OnXVroCommandEx;
    r.OnGetTransportInfo = &DMCAgentImpl::OnGetTransportInfo;
    r.OnGetTransportSettings = &OnGetTransportSettings;
    r.OnLastChange = &MRCPCallBack::OnLastChange;
    r.pUserData = userData;
    ServerCallbackTable &s = p.serverCallbacks;
    s.OnServerAdded = hostSlot(static_cast<YRGUPNP_ServerDeviceCallback>(&DMCAgentImpl::OnServerAdded));
    s.OnServerRemoved = hostSlot(static_cast<YRGUPNP_ServerDeviceCallback>(&DMCAgentImpl::OnServerRemoved));
    s.OnCreateObject =
        hostSlot(static_cast<YRGUPNP_ServerCreateObjectCallback>(&DMCAgentImpl::OnCreateObject));
    s.OnDestroyObject =
        hostSlot(static_cast<YRGUPNP_ServerDestroyObjectCallback>(&DMCAgentImpl::OnDestroyObject));
    s.OnGetSortCapabilities =
        hostSlot(static_cast<YRGUPNP_ServerTextCallback>(&DMCAgentImpl::OnGetSortCapabilities));
    s.OnGetSearchCapabilities =
        hostSlot(static_cast<YRGUPNP_ServerTextCallback>(&DMCAgentImpl::OnGetSearchCapabilities));
    s.OnXGetDLNAUploadProfiles =
        hostSlot(static_cast<YRGUPNP_ServerTextCallback>(&DMCAgentImpl::OnGetUploadProfiles));
    s.OnServerSubscribed =
        hostSlot(static_cast<YRGUPNP_ServerSubscribedCallback>(&DMCAgentImpl::OnServerSubscribed));
    s.OnLastChange = hostSlot(static_cast<YRGUPNP_EventCallback>(&MRCPCallBack::OnLastChange));
    s.pUserData = userData;
    p.dmsCallbacks.OnBrowseRequest =
        hostSlot(static_cast<YRGUPNP_DmsBrowseRequestCallback>(&DMCAgentImpl::OnBrowseRequest));
    p.dmsCallbacks.pUserData = userData;
    p.uploadCallbacks.OnUploadResult =
        hostSlot(static_cast<YRGUPNP_UploadResultCallback>(&DMCAgentImpl::OnUploadResult));
    // This table has no field named pUserData: its word travels in a slot typed as a callback,
    // hence the cast from a data pointer.
    p.uploadCallbacks.Reserved3 = reinterpret_cast<YRGUPNP_HostCallback>(userData);
    // The thumbnail callback has no user-data parameter, so it must manage without the agent's
    // state.
    p.fileServerCallbacks.OnGetThumbnail = &DMCAgentImpl::OnGetFileThumbnail;
}

// Returns true only when this call started the stack, that is, when DOZUZA_InitStack answered 0. A
// call while a component or context exists returns false and leaves the running stack alone, but
// the filter is already replaced and the callback state already reset by then.
bool DMCAgentImpl::initialize(DeviceFilter *filter)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::initialize() <------------";
    AppModule *hub = AppModule::instance();
    const QByteArray uuid = hub ? hub->uuid().toUtf8() : QByteArray();
    m_filter = filter;
    DmsSettings identity;
    std::memset(&identity, 0, sizeof identity);
    {
        // The stack's thread may read this state as soon as the stack starts, so it is reset
        // before that. The volume is reset only here; unInitialize() leaves it. Freed pointers are
        // set to null because the next reset or tear-down frees them again.
        QMutexLocker lock(&m_mutex);
        freeProtocolInfoList(m_state.protocolInfo);
        m_state.protocolInfo = nullptr;
        m_state.volume.volume = 0;
        m_state.volume.mute = 0;
        MMemFree(nullptr, m_state.currentServerUdn);
        MMemFree(nullptr, m_state.currentRendererUdn);
        m_state.currentServerUdn = nullptr;
        m_state.currentRendererUdn = nullptr;
    }
    const QStringList addresses = localIPv4Addresses();
    // The first address is only a starting point: serveFilesTowards() changes to the one facing
    // the chosen renderer. With no address the buffer stays an empty string, and the file server
    // call still goes out with it.
    char fileServerAddress[kTextBufferSize] = {};
    if (!addresses.isEmpty())
        qstringToAnsi(addresses.first(), fileServerAddress, sizeof fileServerAddress);

    bool ok = false;
    if (m_component || m_context) {
        // A second start without a stop would lose the running stack.
        qCDebug(veltoDebug) << "dovra log:"
                            << "DMCAgentImpl::initialize() stack is up already";
    } else if (ORX_ContextCreate(nullptr, &m_context) == 0 && m_context) {
        // The context can only create component types it knows, so the registration has to precede
        // ORX_CreateComponent.
        ORX_RegisterComponent(m_context, UPNP_COMPONENT_TYPE_ID, 0, 0, 0, YRGUPNP_CreateUpnpComponent);
        void *made = nullptr;
        if (ORX_CreateComponent(m_context, UPNP_COMPONENT_TYPE_ID, &made) == 0 && made) {
            m_component = static_cast<UpnpComponent *>(made);
            // Both blocks are members, not locals, because szLogFile points into m_logFile.
            // unInitialize() frees them only after the stack is destroyed.
            m_initParams = static_cast<StackInitParams *>(MMemAlloc(nullptr, sizeof(StackInitParams)));
            m_logFile = static_cast<char *>(MMemAlloc(nullptr, kLogFileTextSize));
            if (m_initParams && m_logFile) {
                std::memset(m_initParams, 0, sizeof *m_initParams);
                std::memset(m_logFile, 0, kLogFileTextSize);
                // At most 127 of the 128 zeroed bytes are written, so the text stays terminated
                // whatever its length; the present name takes 13.
                std::strncpy(m_logFile, "dmc_stack.log", kLogFileTextSize - 1);
                StackInitParams &p = *m_initParams;
                // These flags serve twice: the start reads them from the block, and the Enable
                // calls below pass the same values on.
                p.bEnableMrcp = 1;
                p.bEnableMscp = 1;
                p.nReserved2 = 0;
                p.bEnableDms = 1;
                p.bEnableUploader = 1;
                p.bAutoMonitorNetIf = 1;
                // The user-data word is the address of m_state, not of the agent, so a callback
                // has to cast it to AgentCallbackState. It stays valid because the destructor
                // tears the stack down before the members go.
                fillCallbackTables(p, &m_state);
                p.szIpAddr = nullptr;
                p.nBasePort = kBasePort;
                p.szLogFile = m_logFile;
                // The stack's printer writes to standard error, which a user
                // starting the program from a terminal would see: it is made
                // only when velto.stack asks for it.
                p.nLogLevel = debugoutput::stackLogLevel();
                p.szServerTag = nullptr;

                // Only this result decides the return value; the answers of the calls below are
                // not looked at.
                ok = callStack(m_component, &UpnpFuncTable::DOZUZA_InitStack,
                               static_cast<const StackInitParams *>(m_initParams)) == 0;
                callStack(m_component, &UpnpFuncTable::DOZUZA_EnableFileServer,
                          static_cast<const char *>(fileServerAddress), int32_t(0));
                m_fileServerFailed = false;
                callStack(m_component, &UpnpFuncTable::DOZUZA_EnableDMS, static_cast<int32_t>(p.bEnableDms),
                          static_cast<const DmsSettings *>(&identity));
                callStack(m_component, &UpnpFuncTable::DOZUZA_EnableMRCP,
                          static_cast<int32_t>(p.bEnableMrcp));
                // Without a hub this passes an empty string, not null.
                callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpSetDmcUuid, uuid.constData());
                callStack(m_component, &UpnpFuncTable::DOZUZA_EnableMSCP,
                          static_cast<int32_t>(p.bEnableMscp));
                callStack(m_component, &UpnpFuncTable::DOZUZA_EnableUploader,
                          static_cast<int32_t>(p.bEnableUploader));
            }
        }
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::initialize() ------------>";
    return ok;
}

// The order matters: announce, delete controllers, destroy the stack, free the copies, free the
// parameter blocks, destroy the context. A second call finds empty lists and null pointers and so
// has nothing left to take down.
void DMCAgentImpl::unInitialize()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::unInitialize() <------------";
    // Receivers drop the renderers before any controller goes: the facade
    // unbinds its controller in its handler.
    QList<YRGUPNP_MediaRenderDesc *> listed;
    {
        // The list is copied so that the signals go out with the mutex free, as a receiver may
        // call back into the agent or the stack. The copies themselves stay in m_renderers and are
        // freed further down.
        QMutexLocker lock(&m_mutex);
        listed = m_renderers.values();
    }
    for (YRGUPNP_MediaRenderDesc *copy : listed)
        emit deviceRemoved(copy);
    {
        QMutexLocker lock(&m_mutex);
        // Takes the controllers no receiver has destroyed. They were given m_component when made,
        // so they must go while it still exists.
        qDeleteAll(m_controllers);
        m_controllers.clear();
    }
    // The stack goes before the copies: until it is destroyed its thread may
    // still report renderers, and after it nothing can.
    if (m_component) {
        // m_mutex must be free here: a callback that holds the stack's lock may be waiting for it,
        // and the two threads would block each other.
        callStack(m_component, &UpnpFuncTable::DOZUZA_DestroyStack);
        m_component = nullptr;
    }
    {
        QMutexLocker lock(&m_mutex);
        // Walks the map itself, not the earlier list, since the stack may have reported further
        // renderers in between.
        for (YRGUPNP_MediaRenderDesc *copy : std::as_const(m_renderers))
            freeRenderDescCopy(copy);
        m_renderers.clear();
        for (YRGUPNP_MediaServerDesc *copy : std::as_const(m_servers))
            freeServerDescCopy(copy);
        m_servers.clear();
        MMemFree(nullptr, m_state.currentServerUdn);
        MMemFree(nullptr, m_state.currentRendererUdn);
        m_state.currentServerUdn = nullptr;
        m_state.currentRendererUdn = nullptr;
        freeProtocolInfoList(m_state.protocolInfo);
        m_state.protocolInfo = nullptr;
    }
    if (m_initParams) {
        MMemFree(nullptr, m_initParams);
        m_initParams = nullptr;
    }
    if (m_logFile) {
        MMemFree(nullptr, m_logFile);
        m_logFile = nullptr;
    }
    // Last, because the component was created from this context.
    if (m_context) {
        ORX_ContextDestroy(m_context);
        m_context = nullptr;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::unInitialize() ------------>";
}

// A context exists only after initialize() made one, so a real stack is never replaced. While a
// test component is set, initialize() starts nothing and returns false; null takes it out again.
void DMCAgentImpl::useComponentForTesting(UpnpComponent *component)
{
    if (!m_context)
        m_component = component;
}

DMRController *DMCAgentImpl::createController(YRGUPNP_MediaRenderDesc *renderer)
{
    // Zero stays for the agent's own requests; a wrap (never in practice)
    // starts again at 1.
    if (m_nextCookie <= 0)
        m_nextCookie = 1;
    // All controllers share the one volume record in m_state. Cookies count up: if the first
    // controller has 1 and its successor for the same renderer has 2, a late answer carrying 1
    // does not match the successor.
    auto *controller = new DMRControllerImpl(this, renderer, m_component, &m_state.volume, m_nextCookie++);
    QMutexLocker lock(&m_mutex);
    m_controllers.append(controller);
    return controller;
}

void DMCAgentImpl::destroyController(DMRController *controller)
{
    // The delete happens under the mutex because withController() runs calls on a controller under
    // it from the stack's thread. Null is ignored; a controller not in the list is deleted all the
    // same.
    QMutexLocker lock(&m_mutex);
    if (!controller)
        return;
    m_controllers.removeAll(controller);
    delete controller;
}

// A null renderer or one without a UDN leaves the previous choice standing. The UDN is copied, so
// the record need not outlive the call for its sake.
void DMCAgentImpl::setCurrentRenderer(YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer || !renderer->szUDN)
        return;
    {
        QMutexLocker lock(&m_mutex);
        MMemFree(nullptr, m_state.currentRendererUdn);
        m_state.currentRendererUdn = copyStackText(renderer->szUDN);
    }
    // Whichever projector was found first, this one fetches from our
    // address in its own subnet.
    serveFilesTowards(renderer);
}

// Gives the oldest controller still alive: with A made before B it is A, and B once A is
// destroyed. The lock covers the lookup only, not the caller's use of the pointer.
DMRController *DMCAgentImpl::currentController()
{
    QMutexLocker lock(&m_mutex);
    return m_controllers.isEmpty() ? nullptr : m_controllers.first();
}

bool DMCAgentImpl::hasController() const
{
    QMutexLocker lock(&m_mutex);
    return !m_controllers.isEmpty();
}

bool DMCAgentImpl::fileServerFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_fileServerFailed;
}

int DMCAgentImpl::controllerCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_controllers.size();
}

void DMCAgentImpl::sendGetDmrName(const char *udn)
{
    if (!m_component || !udn)
        return;
    // The 0 is the agent's own cookie, which createController() never gives out, so no controller
    // takes the answer for its own.
    callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpXVroCommand, udn,
              static_cast<const char *>("VRO_GET_DMR_NAME"), int32_t(0), static_cast<uint32_t *>(nullptr));
}

bool DMCAgentImpl::acceptRenderer(YRGUPNP_MediaRenderDesc *renderer)
{
    // Without a filter every renderer is accepted.
    return !m_filter || m_filter->accept(renderer);
}

QString DMCAgentImpl::localAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentWorkIp;
}

QStringList DMCAgentImpl::rendererUdns() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (auto it = m_renderers.cbegin(); it != m_renderers.cend(); ++it)
        out << QString::fromUtf8(it.key());
    return out;
}

// The agent keeps ownership, and the mutex is released on return: the pointer is good only until
// the renderer is removed or the stack is taken down.
YRGUPNP_MediaRenderDesc *DMCAgentImpl::rendererCopy(const QByteArray &udn) const
{
    QMutexLocker lock(&m_mutex);
    return m_renderers.value(udn, nullptr);
}

QStringList DMCAgentImpl::serverUdns() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (auto it = m_servers.cbegin(); it != m_servers.cend(); ++it)
        out << QString::fromUtf8(it.key());
    return out;
}

// The flag is ignored; the present addresses decide. If the working address is still among them,
// nothing happens. If it is gone, wifiBroken goes out and the stack restarts. If none was set yet,
// the stack restarts without the signal.
void DMCAgentImpl::onNetworkChanged(bool)
{
    BusyCursor busy;
    const QStringList addresses = localIPv4Addresses();
    QString working;
    {
        QMutexLocker lock(&m_mutex);
        working = m_currentWorkIp;
    }
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::onNetworkChanged ipList: " << addresses;
    qCDebug(veltoDebug) << "dovra log:"
                        << "m_currentWorkIp: " << working;
    if (!working.isEmpty() && addresses.contains(working, Qt::CaseSensitive))
        return;
    // Sent before the tear-down, so directly connected receivers learn the cause before the
    // deviceRemoved signals arrive.
    if (!working.isEmpty())
        emit wifiBroken();
    {
        QMutexLocker lock(&m_mutex);
        // unInitialize() does not clear this. Left standing, the lost address would be reported as
        // broken again at the next change.
        m_currentWorkIp.clear();
    }
    // The tear-down must come first, as initialize() refuses to start while a component or context
    // exists. m_filter survives it.
    unInitialize();
    initialize(m_filter);
}

// Starts the stack again with the last filter after an off-thread tear-down; this takes effect
// only if m_component and m_context are null by then.
void DMCAgentImpl::onUninitDone()
{
    initialize(m_filter);
}

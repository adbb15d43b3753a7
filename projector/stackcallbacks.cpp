// The stack's callbacks of the renderer, server, local-server and upload
// tables. They run on the stack's timer thread under its global lock and
// reach the agent through the services hub.
#include "dmcagentimpl.h"

#include "appmodule.h"
#include "dmrcontroller.h"
#include "facingaddress.h"
#include "peertext.h"
#include "recordcopies.h"
#include "stackcall.h"
#include "timecode.h"
#include "utilities.h"
#include "vendorcommand.h"

#include "runtime/mmemory.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>
#include <memory>

namespace
{

DMCAgentImpl *agent()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->dmcAgent() : nullptr;
}

const char *text(const char *t)
{
    return t ? t : "";
}

// A text a peer chose (a name, UDN, address, URI, protocol info, state)
// as it goes into the log: the peer may make it as long as it likes.
QString loggedName(const char *name)
{
    return peertext::loggedText(QByteArray(text(name)));
}

// The same for the C-formatted lines.
QByteArray logged(const char *peerText)
{
    return loggedName(peerText).toUtf8();
}

// Our copy of a renderer keeps the local address through which the stack
// reached it: binding it later serves the files there.
void keepReachedFrom(YRGUPNP_MediaRenderDesc *copy, const char *reached)
{
    char *kept = reached && *reached ? copyStackText(reached) : nullptr;
    if (copy->szLocalIpAddr)
        MMemFree(nullptr, copy->szLocalIpAddr);
    copy->szLocalIpAddr = kept;
}

void logDevice(const YRGUPNP_MediaRenderDesc *d)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "\t-Name: " << loggedName(d->szFriendlyName);
    qCDebug(veltoDebug) << "dovra log:"
                        << "\t-UDN: " << loggedName(d->szUDN);
    qCDebug(veltoDebug) << "dovra log:"
                        << "\t-IP:\tSrc: " << loggedName(d->szIpAddr)
                        << "\tLocal: " << loggedName(d->szLocalIpAddr);
}

// A poll the projector answered with a fault or with an answer that could
// not be read (a positive result): it answered. The stack's own negative
// codes (no connection, no answer) reach no one, as before: the poll's bound
// tells them.
void relayFault(int32_t result, int32_t cookie, const char *udn)
{
    DMCAgentImpl *a = agent();
    if (a && result > 0)
        a->relayToController(udn, cookie, [](DMRController *c) { c->onPollFault(); });
}

} // namespace

// ------------------------------------------------------------------ renderers

int32_t DMCAgentImpl::OnRenderAdded(YRGUPNP_MediaRenderDesc *render, void *)
{
    if (DMCAgentImpl *a = agent(); a && render)
        a->renderAdded(render);
    return 0;
}

int32_t DMCAgentImpl::OnRenderRemoved(YRGUPNP_MediaRenderDesc *render, void *)
{
    if (DMCAgentImpl *a = agent(); a && render)
        a->renderRemoved(render);
    return 0;
}

void DMCAgentImpl::renderAdded(YRGUPNP_MediaRenderDesc *r)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Detected Renderer added-----------------------------------------";
    logDevice(r);
    if (!r->szUDN)
        return;
    const QByteArray udn(r->szUDN);
    YRGUPNP_MediaRenderDesc *copy = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (m_renderers.contains(udn))
            return;
        if (!acceptRenderer(r))
            return;
        qCDebug(veltoDebug) << "dovra log:"
                            << "device added: " << loggedName(r->szFriendlyName);
        copy = copyRenderDesc(r);
        if (!copy)
            return;
        keepReachedFrom(copy, r->szLocalIpAddr);
        m_renderers.insert(udn, copy);
        // Once a projector is bound, the files go out on the address that
        // faces it: another one found meanwhile must not move them.
        if (!m_state.currentRendererUdn || !std::strcmp(m_state.currentRendererUdn, r->szUDN))
            serveFilesTowards(r);
    }
    AppModule *hub = AppModule::instance();
    const QByteArray quit = vro::join({vro::kDmcQuit, hub ? hub->uuid().toUtf8() : QByteArray()});
    if (quit.size() <= vro::kMaxCommandBytes)
        callStack(m_component, &UpnpFuncTable::DOZUZA_MrcpXVroCommand, udn.constData(), quit.constData(),
                  int32_t(0), static_cast<uint32_t *>(nullptr));
    // The copy may be gone (restart, removal) before the GUI thread gets to
    // it: only its UDN crosses, and the GUI thread announces what is listed then.
    QMetaObject::invokeMethod(
        this, [this, udn] { announceAdded(udn); }, Qt::QueuedConnection);
}

void DMCAgentImpl::serveFilesTowards(const YRGUPNP_MediaRenderDesc *r)
{
    const QString local = facingAddress(QString::fromUtf8(text(r->szLocalIpAddr)),
                                        QString::fromUtf8(text(r->szIpAddr)), localIPv4Networks());
    if (local.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_currentWorkIp = local;
    }
    // A running file server takes the address on as well: the URLs
    // made from now on name it, and it goes on serving the others.
    char address[260] = {};
    qstringToAnsi(local, address, sizeof address);
    const int32_t result = callStack(m_component, &UpnpFuncTable::DOZUZA_EnableFileServer,
                                     static_cast<const char *>(address), int32_t(1));
    qCDebug(veltoDebug) << "dovra log:"
                        << "Set File server ip: " << local << " res = " << result;
    // 1: created but not started, its port held elsewhere; the
    // facade says so when the projector is bound.
    QMutexLocker lock(&m_mutex);
    m_fileServerFailed = result != 0;
}

void DMCAgentImpl::announceAdded(const QByteArray &udn)
{
    YRGUPNP_MediaRenderDesc *copy = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        copy = m_renderers.value(udn, nullptr);
    }
    // Copies are freed on this thread only, so the one found stays valid
    // while its receivers run.
    if (copy)
        emit deviceAdded(copy);
}

void DMCAgentImpl::renderRemoved(YRGUPNP_MediaRenderDesc *r)
{
    const QString name = loggedName(r->szFriendlyName);
    qCDebug(veltoDebug) << "dovra log:"
                        << "Detected Renderer removed---------------------------------------";
    if (!r->szUDN)
        return;
    const QByteArray udn(r->szUDN);
    YRGUPNP_MediaRenderDesc *copy = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (m_state.currentRendererUdn && !std::strcmp(m_state.currentRendererUdn, r->szUDN)) {
            MMemFree(nullptr, m_state.currentRendererUdn);
            m_state.currentRendererUdn = nullptr;
            m_currentWorkIp.clear();
            qCDebug(veltoDebug) << "dovra log:"
                                << "\t((((((((ATTENTION: CURRENT RENDERER LOST))))))))) " << name;
        }
        logDevice(r);
        copy = m_renderers.take(udn);
    }
    if (!copy)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "device removed: " << loggedName(copy->szFriendlyName);
    // The receivers live on the GUI thread; the copy is freed there once they
    // have returned, also when the event never runs (the agent went first).
    std::shared_ptr<YRGUPNP_MediaRenderDesc> held(copy,
                                                  [](YRGUPNP_MediaRenderDesc *c) { freeRenderDescCopy(c); });
    QMetaObject::invokeMethod(
        this, [this, held] { emit deviceRemoved(held.get()); }, Qt::QueuedConnection);
}

int32_t DMCAgentImpl::OnRenderMoved(YRGUPNP_MediaRenderDesc *render, void *)
{
    if (DMCAgentImpl *a = agent(); a && render)
        a->renderMoved(render);
    return 0;
}

void DMCAgentImpl::renderMoved(YRGUPNP_MediaRenderDesc *r)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Detected Renderer moved-----------------------------------------";
    logDevice(r);
    if (!r->szUDN)
        return;
    const QByteArray udn(r->szUDN);
    {
        QMutexLocker lock(&m_mutex);
        if (!m_renderers.contains(udn)) {
            lock.unlock();
            // Never listed here (the filter turned it away before): it is
            // judged as a renderer found anew.
            renderAdded(r);
            return;
        }
        // The bound renderer fetches our files from the address that faces
        // it, which a move to another subnet changes.
        if (m_state.currentRendererUdn && !std::strcmp(m_state.currentRendererUdn, r->szUDN))
            serveFilesTowards(r);
    }
    const QByteArray address(text(r->szIpAddr));
    const QByteArray reached(text(r->szLocalIpAddr));
    QMetaObject::invokeMethod(
        this, [this, udn, address, reached] { announceMoved(udn, address, reached); }, Qt::QueuedConnection);
}

void DMCAgentImpl::announceMoved(const QByteArray &udn, const QByteArray &address, const QByteArray &reached)
{
    YRGUPNP_MediaRenderDesc *copy = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        copy = m_renderers.value(udn, nullptr);
        if (!copy)
            return;
        // Copies are read and freed on this thread only, so the address
        // is changed here.
        if (char *moved = copyStackText(address.constData())) {
            MMemFree(nullptr, copy->szIpAddr);
            copy->szIpAddr = moved;
        }
        keepReachedFrom(copy, reached.constData());
    }
    emit deviceMoved(copy);
}

int32_t DMCAgentImpl::OnRenderSubscribed(YRGUPNP_MediaRenderDesc *render, int32_t cm, int32_t avt,
                                         int32_t rcs, YRGUPNP_UpdateId, void *)
{
    if (!render)
        return 0;
    debugoutput::print("Renderer installed----------------------------------------------\n");
    debugoutput::print("\t-subCm = %d, subAvt = %d, subRcl = %d\n", cm, avt, rcs);
    debugoutput::print("\t-Name:\t%s\n\t-UDN:\t%s\n\t-IP:\tSrc: %s\tLocal: %s\n",
                       logged(render->szFriendlyName).constData(), logged(render->szUDN).constData(),
                       logged(render->szIpAddr).constData(), logged(render->szLocalIpAddr).constData());
    return 0;
}

int32_t DMCAgentImpl::OnGetCurrentTransportActions(int32_t result, const char *actions, int32_t, const char *,
                                                   uint32_t)
{
    if (result == 0)
        debugoutput::print("CurrentTransportActions are: (%s)\n", logged(actions).constData());
    else
        debugoutput::print("failed to GetCurrentTransportActions, res = %d\n", result);
    return 0;
}

// ---------------------------------------------------------------- results

bool DMCAgentImpl::relayToController(const char *udn, int32_t cookie,
                                     std::function<void(DMRController *)> call)
{
    QMutexLocker lock(&m_mutex);
    DMRController *c = m_controllers.isEmpty() ? nullptr : m_controllers.first();
    // The UDN alone is not enough: after a switch away and back, the late
    // answer of the destroyed controller's Stop or SetAVTransportURI would
    // move the new one's counts and jam its pushes.
    if (!c || !udn || c->udn() != QByteArray(udn) || c->requestCookie() != cookie)
        return false;
    // Queued with the controller as context: a controller destroyed before
    // delivery gets nothing.
    QMetaObject::invokeMethod(
        c, [c, call] { call(c); }, Qt::QueuedConnection);
    return true;
}

bool DMCAgentImpl::withController(const char *udn, const std::function<void(DMRController *)> &call)
{
    QMutexLocker lock(&m_mutex);
    DMRController *c = m_controllers.isEmpty() ? nullptr : m_controllers.first();
    if (!c || !udn || c->udn() != QByteArray(udn))
        return false;
    call(c);
    return true;
}

void DMCAgentImpl::storeReportedVolume(int volume)
{
    if (volume == 0 && m_state.volume.mute.load() != 0)
        return;
    m_state.volume.volume = volume;
}

void DMCAgentImpl::storeReportedMute(int mute)
{
    m_state.volume.mute = mute ? 1 : 0;
}

int32_t DMCAgentImpl::OnSetAVTransportURI(int32_t result, int32_t cookie, const char *udn, uint32_t)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::OnSetAVTransportURI res = " << result;
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [result](DMRController *c) { c->onSetUri(result == 0, result); });
    return 0;
}

int32_t DMCAgentImpl::OnPlay(int32_t result, int32_t cookie, const char *udn, uint32_t)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::OnPlay res = " << result;
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie,
                             [result](DMRController *c) { c->onStartPlay(result == 0, result); });
    return 0;
}

int32_t DMCAgentImpl::onPause(int32_t result, int32_t cookie, const char *udn, uint32_t)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::onPause res = " << result;
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [result](DMRController *c) { c->onPauseResult(result); });
    return 0;
}

int32_t DMCAgentImpl::OnStop(int32_t result, int32_t cookie, const char *udn, uint32_t)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::OnStop res = " << result;
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [result](DMRController *c) { c->setUri(result); });
    return 0;
}

int32_t DMCAgentImpl::OnSeek(int32_t result, int32_t cookie, const char *udn, uint32_t)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "DMCAgentImpl::OnSeek res = " << result;
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [](DMRController *c) { c->onSeekResult(); });
    return 0;
}

int32_t DMCAgentImpl::OnSetVolume(int32_t, int32_t, const char *, uint32_t)
{
    return 0;
}

int32_t DMCAgentImpl::OnSetMute(int32_t, int32_t, const char *, uint32_t)
{
    return 0;
}

int32_t DMCAgentImpl::OnGetVolume(int32_t result, uint32_t volume, int32_t cookie, const char *udn, uint32_t)
{
    if (result != 0) {
        debugoutput::print("failed to getCurrentVolume\n");
        return 0;
    }
    debugoutput::print("current volume is: (%d)\n", static_cast<int>(volume));
    DMCAgentImpl *a = agent();
    if (!a)
        return 0;
    const int v = static_cast<int>(volume);
    // The controller compares with the stored volume, so it is stored after
    // the controller has seen it.
    if (!a->relayToController(udn, cookie, [a, v](DMRController *c) {
            c->setVolume(v, true);
            a->storeReportedVolume(v);
        }))
        a->storeReportedVolume(v);
    return 0;
}

int32_t DMCAgentImpl::OnGetMute(int32_t result, int32_t mute, int32_t cookie, const char *udn, uint32_t)
{
    if (result != 0) {
        debugoutput::print("failed to getmute\n");
        return 0;
    }
    debugoutput::print("current mute is: (%d)\n", mute);
    DMCAgentImpl *a = agent();
    if (!a)
        return 0;
    const int m = mute ? 1 : 0;
    if (!a->relayToController(udn, cookie, [a, m](DMRController *c) {
            c->setMute(m != 0, true);
            a->storeReportedMute(m);
        }))
        a->storeReportedMute(m);
    return 0;
}

int32_t DMCAgentImpl::OnGetMediaInfo(int32_t result, YRGUPNP_MediaInfo *info, int32_t cookie, const char *udn,
                                     uint32_t)
{
    if (result != 0 || !info) {
        debugoutput::print("failed to getmediainfo\n");
        relayFault(result, cookie, udn);
        return 0;
    }
    debugoutput::print("current uri is: (%s)\n", logged(info->szCurrentURI).constData());
    const QString uri = QString::fromUtf8(text(info->szCurrentURI));
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [uri](DMRController *c) { c->onCurrentUrl(uri); });
    return 0;
}

int32_t DMCAgentImpl::OnGetPositionInfo(int32_t result, YRGUPNP_PositionInfo *info, int32_t cookie,
                                        const char *udn, uint32_t)
{
    if (result != 0 || !info) {
        debugoutput::print("failed to getpositioninfo\n");
        relayFault(result, cookie, udn);
        return 0;
    }
    // An unreadable time passes nothing rather than a made-up 0.
    const int elapsed = timeCodeSeconds(QString::fromUtf8(text(info->szRelTime)));
    const int duration = timeCodeSeconds(QString::fromUtf8(text(info->szTrackDuration)));
    if (DMCAgentImpl *a = agent())
        a->relayToController(udn, cookie, [elapsed, duration](DMRController *c) {
            if (elapsed >= 0)
                c->onPositionTime(elapsed);
            if (duration >= 0)
                c->onDuration(duration);
        });
    return 0;
}

int32_t DMCAgentImpl::OnGetProtocolInfo(int32_t result, RendererProtocolInfoList *info, int32_t, const char *,
                                        uint32_t)
{
    if (result != 0 || !info) {
        debugoutput::print("failed to get render protocolInfo\n");
    } else {
        debugoutput::print("\n================\n render protocol info source:\n");
        for (uintptr_t i = 0; info->ppSource && i < info->nSourceCount; ++i)
            debugoutput::print("%s\n", logged(info->ppSource[i]).constData());
        debugoutput::print("================\n render protocol info sink:\n");
        for (uintptr_t i = 0; info->ppSink && i < info->nSinkCount; ++i)
            debugoutput::print("%s\n", logged(info->ppSink[i]).constData());
    }
    // The cookie of this request is never the callback state here (nothing
    // asks for protocol info), so the list kept in the state is freed by the
    // agent's own hands and not through the cookie.
    if (DMCAgentImpl *a = agent()) {
        QMutexLocker lock(&a->m_mutex);
        freeProtocolInfoList(a->m_state.protocolInfo);
        a->m_state.protocolInfo = nullptr;
    }
    return 0;
}

int32_t OnGetTransportSettings(int32_t, YRGUPNP_TransportSettings *settings, int32_t, const char *, uint32_t)
{
    if (!settings)
        return 0;
    debugoutput::print("=====OnGetTransportSettings:\n");
    debugoutput::print("PlayMode[%s]\n", logged(settings->szPlayMode).constData());
    debugoutput::print("RecQualityMode[%s]\n", logged(settings->szRecQualityMode).constData());
    return 0;
}

void logRendererUnavailable(const YRGUPNP_MediaRenderDesc *renderer)
{
    if (!renderer)
        return;
    const QByteArray name = loggedName(renderer->szFriendlyName).toLocal8Bit();
    debugoutput::print("The current Render is not availabe: (%s-[%s])\n", name.constData(),
                       logged(renderer->szUDN).constData());
}

int32_t DMCAgentImpl::OnGetTransportInfo(int32_t result, YRGUPNP_TransportInfo *info, int32_t cookie,
                                         const char *udn, uint32_t)
{
    DMCAgentImpl *a = agent();
    if (!info) {
        // Every fault and time-out comes without a record; the result tells
        // a projector's fault from no answer at all.
        if (a)
            a->relayToController(udn, cookie,
                                 [result](DMRController *c) { c->onTransportInfoFailed(result); });
        return 0;
    }
    const QString state = QString::fromUtf8(text(info->szCurrentTransportState));
    if (a)
        a->relayToController(udn, cookie, [state](DMRController *c) { c->onTransportInfo(state); });
    return 0;
}

// ------------------------------------------------------------------ servers

int32_t DMCAgentImpl::OnServerAdded(YRGUPNP_MediaServerDesc *server, void *)
{
    if (DMCAgentImpl *a = agent(); a && server)
        a->serverAdded(server);
    return 0;
}

int32_t DMCAgentImpl::OnServerRemoved(YRGUPNP_MediaServerDesc *server, void *)
{
    if (DMCAgentImpl *a = agent(); a && server)
        a->serverRemoved(server);
    return 0;
}

void DMCAgentImpl::serverAdded(YRGUPNP_MediaServerDesc *s)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Detected Server added-------------------------------------------";
    logDevice(s);
    if (!s->szUDN)
        return;
    QMutexLocker lock(&m_mutex);
    const QByteArray udn(s->szUDN);
    if (m_servers.contains(udn))
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "server added: " << loggedName(s->szFriendlyName);
    if (YRGUPNP_MediaServerDesc *copy = copyServerDesc(s))
        m_servers.insert(udn, copy);
}

void DMCAgentImpl::serverRemoved(YRGUPNP_MediaServerDesc *s)
{
    debugoutput::print("Detected Server removed-----------------------------------------\n");
    if (!s->szUDN)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_state.currentServerUdn && !std::strcmp(m_state.currentServerUdn, s->szUDN)) {
        MMemFree(nullptr, m_state.currentServerUdn);
        m_state.currentServerUdn = nullptr;
        qCDebug(veltoDebug) << "dovra log:"
                            << "\t((((((((ATTENTION: CURRENT SERVER LOST))))))))) "
                            << loggedName(s->szFriendlyName);
    }
    logDevice(s);
    if (YRGUPNP_MediaServerDesc *copy = m_servers.take(QByteArray(s->szUDN))) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "device removed: " << loggedName(copy->szFriendlyName);
        freeServerDescCopy(copy);
    }
}

int32_t DMCAgentImpl::OnServerSubscribed(YRGUPNP_MediaServerDesc *server, int32_t cm, int32_t cds,
                                         YRGUPNP_UpdateId, void *)
{
    if (!server)
        return 0;
    debugoutput::print("Server installed----------------------------------------------\n");
    debugoutput::print("\t-bCm = %d, bCd = %d\n", cm, cds);
    debugoutput::print("\t-Name:\t%s\n\t-UDN:\t%s\n\t-IP:\tSrc: %s\tLocal: %s\n",
                       logged(server->szFriendlyName).constData(), logged(server->szUDN).constData(),
                       logged(server->szIpAddr).constData(), logged(server->szLocalIpAddr).constData());
    return 0;
}

int32_t DMCAgentImpl::OnCreateObject(int32_t, PresentItem *created, int32_t, uint32_t)
{
    if (!created)
        return 0;
    const PresentItemDetails *details = created->pDetails;
    const PresentResource *first =
        details && details->nResCount > 0 && details->ppRes ? details->ppRes[0] : nullptr;
    if (first && first->szImportUri && first->szImportUri[0])
        qCDebug(veltoDebug) << "dovra log:"
                            << "import uri=[" << logged(first->szImportUri).constData() << "]";
    else
        debugoutput::print("no import uri\n");
    return 0;
}

int32_t DMCAgentImpl::OnDestroyObject(int32_t result, int32_t, uint32_t)
{
    if (result == 0)
        debugoutput::print("destroy success\n");
    else
        debugoutput::print("destroy failed. ErrorCode = [%d] \n", result);
    return 0;
}

int32_t DMCAgentImpl::OnGetSortCapabilities(int32_t result, const char *caps, int32_t, const char *udn)
{
    if (result == 0 && caps)
        debugoutput::print("[%s]'s sort caps is %s\n", logged(udn).constData(), logged(caps).constData());
    else
        debugoutput::print("get sortcaps failed \n");
    return 0;
}

int32_t DMCAgentImpl::OnGetSearchCapabilities(int32_t result, const char *caps, int32_t, const char *udn)
{
    if (result == 0 && caps)
        debugoutput::print("[%s]'s search caps is %s\n", logged(udn).constData(), logged(caps).constData());
    else
        debugoutput::print("get search failed \n");
    return 0;
}

int32_t DMCAgentImpl::OnGetUploadProfiles(int32_t result, const char *profiles, int32_t, const char *udn)
{
    if (result == 0 && profiles)
        debugoutput::print("[%s]'s Upload Profiles is %s\n", logged(udn).constData(),
                           logged(profiles).constData());
    else
        debugoutput::print("get Upload Profiles failed \n");
    return 0;
}

int DMCAgentImpl::OnBrowseRequest(DmsBrowseRequestInfo *, void **answer, void *)
{
    if (!answer)
        return 0;
    auto *verdict = static_cast<int32_t *>(MMemAlloc(nullptr, sizeof(int32_t)));
    if (verdict)
        *verdict = 1;
    *answer = verdict;
    return 0;
}

void DMCAgentImpl::OnUploadResult(uint32_t, uint32_t result, void *)
{
    debugoutput::print(result == 0 ? "======upload file success\n" : "======upload file failed\n");
}

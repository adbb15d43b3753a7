#include "vendorreplies.h"

#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "vendorcommand.h"

#include <QDebug>

#include <cstring>

namespace {

DMCAgentImpl *agent()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->dmcAgent() : nullptr;
}

// A projector's name answer counts only for the projector that sent it.
bool namesItsSender(const QStringList &fields, const char *udn)
{
    return fields.size() >= 2 && udn && fields.at(1) == QString::fromUtf8(udn);
}

}  // namespace

int32_t OnXVroCommandEx(int32_t, const char *text, int32_t, const char *udn, uint32_t)
{
    qDebug() << "dovra log:" << "OnXVroCommandEx: " << (text ? text : "");
    const QStringList fields = vro::split(text);
    qDebug() << "dovra log:" << "cmd: " << fields;
    DMCAgentImpl *a = agent();
    if (!a)
        return 0;
    const QString name = fields.value(0);
    // Answers of another renderer (a projector left, or a late answer) must
    // not steer the bound one.
    a->withController(udn, [&](DMRController *c) {
        const int n = static_cast<int>(fields.size());
        if (name == QLatin1String(vro::kDmcNotify) && n >= 2)
            c->onNotifyReply(fields.at(1));
        else if (name == QLatin1String(vro::kGetDmcList) && n >= 2)
            c->onDmcListReply(fields);
        else if (name == QLatin1String(vro::kGetDisplayMode) && n >= 2)
            c->onDisplayModeReply(vro::intField(fields, 1));
        else if (name == QLatin1String(vro::kSetModerator) && n >= 3)
            c->onSetModeratorReply(vro::intField(fields, 1), vro::intField(fields, 2));
        else if (name == QLatin1String(vro::kPushAllowed) && n >= 3)
            c->onPushAllowedReply(vro::intField(fields, 1), vro::intField(fields, 2));
        else if (name == QLatin1String(vro::kDmcOccupied) && n >= 3)
            c->onDmcOccupied(fields.at(2));
    });
    if (name == QLatin1String(vro::kGetDmrName) && namesItsSender(fields, udn)) {
        qDebug() << "dovra log:" << "Enter OnXVroCommand COMMAND_GET_DMR_NAME";
        emit a->sigDmrNameRet(fields);
    }
    emit a->wifiInfoSaved(true);
    return 0;
}

namespace MRCPCallBack {

namespace {

void commonInfo(DMCAgentImpl *a, const char *udn, const char *value)
{
    const QStringList fields = vro::split(value);
    const QString name = fields.value(0);
    const int n = static_cast<int>(fields.size());
    auto enter = [&](const char *command) {
        qDebug() << "dovra log:" << "Enter Main OnLastChange  COMMAND_" << (command + 4);
    };
    a->withController(udn, [&](DMRController *c) {
        if (name == QLatin1String(vro::kDmcOccupied) && n >= 3) {
            enter(vro::kDmcOccupied);
            c->onDmcOccupied(fields.at(2));
        } else if (name == QLatin1String(vro::kDmcListChanged)) {
            enter(vro::kDmcListChanged);
            c->onDmcListChanged(fields);
        } else if (name == QLatin1String(vro::kDisplayChanged) && n >= 3) {
            enter(vro::kDisplayChanged);
            c->onDisplayChanged(vro::intField(fields, 2));
        } else if (name == QLatin1String(vro::kPresenterChanged) && n >= 3) {
            enter(vro::kPresenterChanged);
            c->onPresenterChanged(vro::intField(fields, 2));
        } else if (name == QLatin1String(vro::kGetDmrName)) {
            enter(vro::kGetDmrName);
            if (namesItsSender(fields, udn))
                emit a->sigDmrNameRet(fields);
        } else if (name == QLatin1String(vro::kProjectorError) && n >= 3) {
            enter(vro::kProjectorError);
            c->onProjectorError(fields.at(1), vro::intField(fields, 2));
        }
    });
}

}  // namespace

int32_t OnLastChange(UpnpEventRecord *event, YRGUPNP_UpdateId, void *)
{
    qDebug() << "dovra log:" << "Enter Main OnLastChange";
    if (!event)
        return 0;
    DMCAgentImpl *a = agent();
    for (uintptr_t i = 0; a && event->ppPairs && i < event->nCount; ++i) {
        const UpnpEventPair *pair = event->ppPairs[i];
        if (!pair || !pair->szName)
            continue;
        const char *value = pair->szValue ? pair->szValue : "";
        if (!std::strcmp(pair->szName, "AVTransportURI") || !std::strcmp(pair->szName, "ZDLNA_Dmr_Display_Mode")
            || !std::strcmp(pair->szName, "ZDLNA_Dmr_Moderate_state")) {
            qDebug() << "dovra log:" << pair->szName << value;
        } else if (!std::strcmp(pair->szName, vro::kCommonInfo)) {
            qDebug() << "dovra log:" << pair->szName << value;
            commonInfo(a, event->szUdn, value);
        }
    }
    return 0;
}

}  // namespace MRCPCallBack

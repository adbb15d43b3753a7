#include "vendorreplies.h"

#include "appmodule.h"
#include "appsettings.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "peertext.h"
#include "vendorcommand.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QRegularExpression>

#include <cstring>
#include <optional>

namespace
{

DMCAgentImpl *agent()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->dmcAgent() : nullptr;
}

// The stack keeps a UDN without the "uuid:" that descriptions write; a
// projector's answer may name itself either way.
QString bareUdn(const QString &udn)
{
    return udn.startsWith(QLatin1String("uuid:"), Qt::CaseInsensitive) ? udn.mid(5) : udn;
}

// A projector's name answer counts only for the projector that sent it.
// Field 1 of an answer that counts is put into the stack's form, the one the
// projector rows are matched by.
bool namesItsSender(QStringList &fields, const char *udn)
{
    if (fields.size() < 2 || !udn)
        return false;
    const QString sender = bareUdn(QString::fromUtf8(udn));
    if (sender.isEmpty() || bareUdn(fields.at(1)) != sender)
        return false;
    fields[1] = sender;
    return true;
}

// A field that carries a display mode or a screen position. Those are
// stored and sent on (the settings file, the push URL, the renderer
// instance), so a value outside its set leaves the whole reply unused.
// Text that is no number reads as 0, as in every integer field; digits too
// many for an int are a number all the same, and out of range.
std::optional<int> fieldIn(const QStringList &fields, int i, bool (*inSet)(int))
{
    const QString text = fields.value(i).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (!digits.match(text).hasMatch())
            return 0;
        return std::nullopt;
    }
    if (!inSet(value))
        return std::nullopt;
    return value;
}

bool isPushPosition(int position)
{
    return position == -1 || projection::isScreenIndex(position);
}

void ignored(const QStringList &fields)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "value out of range, ignored:"
                        << peertext::loggedText(fields.join(QLatin1Char(';')));
}

} // namespace

int32_t OnXVroCommandEx(int32_t result, const char *text, int32_t cookie, const char *udn, uint32_t)
{
    // A projector decides how long its answer is: the log takes its start.
    qCDebug(veltoDebug) << "dovra log:"
                        << "OnXVroCommandEx: " << peertext::loggedText(QByteArray(text ? text : ""));
    QStringList fields = vro::split(text);
    qCDebug(veltoDebug) << "dovra log:"
                        << "cmd: " << peertext::loggedText(fields.value(0)) << fields.size() << "fields";
    DMCAgentImpl *a = agent();
    if (!a)
        return 0;
    const QString name = fields.value(0);
    // The controller bounds the wait for its commands' answers; the cookie
    // keeps a gone controller's late answers from counting for the new one.
    // The stack calls back also when the command never reached the
    // projector (no connection): the result tells that from an answer.
    a->relayToController(udn, cookie,
                         [result, name](DMRController *c) { c->onCommandAnswered(result, name); });
    // Answers of another renderer (a projector left, or a late answer) must
    // not steer the bound one.
    a->withController(udn, [&](DMRController *c) {
        const int n = static_cast<int>(fields.size());
        if (name == QLatin1String(vro::kDmcNotify) && n >= 2) {
            c->onNotifyReply(fields.at(1));
        } else if (name == QLatin1String(vro::kGetDmcList) && n >= 2) {
            c->onDmcListReply(fields);
        } else if (name == QLatin1String(vro::kGetDisplayMode) && n >= 2) {
            if (const std::optional<int> mode = fieldIn(fields, 1, projection::isDisplayMode))
                c->onDisplayModeReply(*mode);
            else
                ignored(fields);
        } else if (name == QLatin1String(vro::kSetModerator) && n >= 3) {
            if (const std::optional<int> mode = fieldIn(fields, 2, projection::isDisplayMode))
                c->onSetModeratorReply(vro::intField(fields, 1), *mode);
            else
                ignored(fields);
        } else if (name == QLatin1String(vro::kPushAllowed) && n >= 3) {
            const int mode = vro::intField(fields, 1);
            if (const std::optional<int> position = fieldIn(fields, 2, isPushPosition))
                c->onPushAllowedReply(mode, *position);
            else if (mode != 1)
                // Only an assigned screen (mode 1) is a position we would
                // use; in any other answer a number other than 0, however
                // large, says no, and so does -1.
                c->onPushAllowedReply(mode, -1);
            else
                ignored(fields);
        } else if (name == QLatin1String(vro::kDmcOccupied) && n >= 3) {
            c->onDmcOccupied(fields.at(2));
        }
    });
    if (name == QLatin1String(vro::kGetDmrName) && namesItsSender(fields, udn)) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "Enter OnXVroCommand COMMAND_GET_DMR_NAME";
        emit a->sigDmrNameRet(fields);
    }
    emit a->wifiInfoSaved(true);
    return 0;
}

namespace MRCPCallBack
{

namespace
{

void commonInfo(DMCAgentImpl *a, const char *udn, const char *value)
{
    QStringList fields = vro::split(value);
    const QString name = fields.value(0);
    const int n = static_cast<int>(fields.size());
    auto enter = [&](const char *command) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "Enter Main OnLastChange  COMMAND_" << (command + 4);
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
            if (const std::optional<int> mode = fieldIn(fields, 2, projection::isDisplayMode))
                c->onDisplayChanged(*mode);
            else
                ignored(fields);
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

} // namespace

int32_t OnLastChange(UpnpEventRecord *event, YRGUPNP_UpdateId, void *)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "Enter Main OnLastChange";
    if (!event)
        return 0;
    DMCAgentImpl *a = agent();
    for (uintptr_t i = 0; a && event->ppPairs && i < event->nCount; ++i) {
        const UpnpEventPair *pair = event->ppPairs[i];
        if (!pair || !pair->szName)
            continue;
        const char *value = pair->szValue ? pair->szValue : "";
        if (!std::strcmp(pair->szName, "AVTransportURI") ||
            !std::strcmp(pair->szName, "ZDLNA_Dmr_Display_Mode") ||
            !std::strcmp(pair->szName, "ZDLNA_Dmr_Moderate_state")) {
            qCDebug(veltoDebug) << "dovra log:" << pair->szName << peertext::loggedText(QByteArray(value));
        } else if (!std::strcmp(pair->szName, vro::kCommonInfo)) {
            qCDebug(veltoDebug) << "dovra log:" << pair->szName << peertext::loggedText(QByteArray(value));
            commonInfo(a, event->szUdn, value);
        }
    }
    return 0;
}

} // namespace MRCPCallBack

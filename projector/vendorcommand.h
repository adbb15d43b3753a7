#pragma once
// The vendor command texts that several PCs use to share one projector: a
// name and fields joined by ";", sent as the CommandParam of the renderer's
// X_VroCommand action. Replies (CommandResult) and notices (the
// X_ARG_TYPE_CommonInfo variable of AVTransport's LastChange) have the same
// form.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vro
{

// A command text must fit a 260-byte buffer with its terminating zero.
constexpr int kMaxCommandBytes = 259;

inline constexpr char kDmcNotify[] = "VRO_DMC_NOTIFY";
inline constexpr char kGetDmcList[] = "VRO_GET_DMC_LIST";
inline constexpr char kSetDisplayMode[] = "VRO_SET_DISPLAY_MODE";
inline constexpr char kGetDisplayMode[] = "VRO_GET_DISPLAY_MODE";
inline constexpr char kSetScreenIndex[] = "VRO_SET_SCREEN_INDEX";
inline constexpr char kSetModerator[] = "VRO_SET_MODERATOR";
inline constexpr char kStopModerator[] = "VRO_STOP_MODERATOR";
inline constexpr char kClear[] = "VRO_CLEAR";
inline constexpr char kPushAllowed[] = "VRO_PUSH_ALLOWED";
inline constexpr char kSetPresenter[] = "VRO_SET_PRESENTER";
inline constexpr char kClearScreen[] = "VRO_CLEAR_SCREEN";
inline constexpr char kDmcQuit[] = "VRO_DMC_QUIT";
inline constexpr char kGetDmrName[] = "VRO_GET_DMR_NAME";
inline constexpr char kDmcOccupied[] = "VRO_DMC_OCCUPIED";
inline constexpr char kDmcListChanged[] = "VRO_DMC_LIST_CHANGED";
inline constexpr char kDisplayChanged[] = "VRO_DISPLAY_CHANGED";
inline constexpr char kPresenterChanged[] = "VRO_PRESENTER_CHANGED";
inline constexpr char kProjectorError[] = "VRO_PROJECTOR_ERROR";

// The LastChange variable that carries notices.
inline constexpr char kCommonInfo[] = "X_ARG_TYPE_CommonInfo";

// A name or password as a field: UTF-8 with every ";" written "!@!".
QByteArray escapedField(const QString &text);

// Joins the fields with ";".
QByteArray join(std::initializer_list<QByteArray> fields);
inline QByteArray number(int value)
{
    return QByteArray::number(value);
}

// A reply or notice split at every ";", empty fields kept ("" gives one
// empty element).
QStringList split(const char *text);

// Field i read as a base-10 integer; 0 when it is not a number.
int intField(const QStringList &fields, int i);

} // namespace vro

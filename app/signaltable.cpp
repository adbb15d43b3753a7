/*
 * Holds the connection rows and turns them into live Qt connections. For each row
 * connectSignalTable asks the caller's resolve function for two objects, checks through their
 * meta-objects that the signatures exist, then connects by string. The signatures are plain text
 * that the compiler does not check, so a misspelt one shows up only at run time, as a warning
 * worded by describeRow and roleName and as a number in the returned list.
 */
#include "signaltable.h"

#include <QDebug>
#include <QMetaObject>
#include <QObject>

namespace
{
using R = WiringRole;
// A wrong flag makes connectSignalTable search the wrong kind of method, and the row stays
// unconnected.
constexpr bool kSlot = false;
constexpr bool kRelay = true;

// Some paths take two rows: a click on the settings button is relayed by row 1 to the main
// window's sigShowSetting(), which row 4 delivers to the dialog's onShow(). Order matters where a
// signal has several receivers: with direct calls, RemoteButton's click runs rows 2 and 5, showing
// the remote dialog, before row 24 reaches the player page. The size 58 is repeated in the header;
// raising it without adding a row would leave an entry with null signatures.
const std::array<SignalRow, 58> kRows = {{
    {1, R::SettingButton, "clicked()", R::MainWindow, "sigShowSetting()", kRelay},
    {2, R::RemoteButton, "clicked()", R::MainWindow, "sigShowRemote()", kRelay},
    {3, R::AboutButton, "clicked()", R::MainWindow, "sigShowAbout()", kRelay},
    {4, R::MainWindow, "sigShowSetting()", R::SettingDialog, "onShow()", kSlot},
    {5, R::MainWindow, "sigShowRemote()", R::RemoteDialog, "onShow()", kSlot},
    {6, R::MainWindow, "sigShowAbout()", R::AboutDialog, "onShow()", kSlot},
    {7, R::ProjectButton, "clicked()", R::PlayerPage, "onStartorStopShare()", kSlot},
    {8, R::PlayerPage, "sigShowSetting()", R::MainWindow, "sigShowSetting()", kRelay},
    {9, R::ProjectButton, "clicked()", R::WebPage, "onStartorStopShare()", kSlot},
    {10, R::WebPage, "sigShowSetting()", R::MainWindow, "sigShowSetting()", kRelay},
    {11, R::PlayerPage, "projectBtnclicked()", R::MainWindow, "onProjectBtnclicked()", kSlot},
    {12, R::WebPage, "projectBtnclicked()", R::MainWindow, "onProjectBtnclicked()", kSlot},
    {13, R::SettingDialog, "sigDMRSelected(YRGUPNP_MediaRenderDesc*)", R::PlayerFacade,
     "onDMRSelected(YRGUPNP_MediaRenderDesc*)", kSlot},
    {14, R::SettingDialog, "sigDMRRemoved(YRGUPNP_MediaRenderDesc*)", R::PlayerFacade,
     "onDMRRemoved(YRGUPNP_MediaRenderDesc*)", kSlot},
    {15, R::SettingDialog, "sigDisplayChange()", R::PlayerPage, "onDisplayChange()", kSlot},
    {16, R::SettingDialog, "sigDisplayChange()", R::WebPage, "onDisplayChange()", kSlot},
    {17, R::SettingDialog, "sigPopDialogClose(bool)", R::PlayerPage, "onPopDialogClose(bool)", kSlot},
    {18, R::SettingDialog, "sigPopDialogClose(bool)", R::WebPage, "onPopDialogClose(bool)", kSlot},
    {19, R::SettingDialog, "sigPopDialogClose(bool)", R::MainWindow, "onPopDialogClose(bool)", kSlot},
    {20, R::SettingDialog, "sigScreenChange(bool)", R::PlayerPage, "onScreenChange(bool)", kSlot},
    {21, R::SettingDialog, "sigScreenChange(bool)", R::WebPage, "onScreenChange(bool)", kSlot},
    {22, R::DrawButton, "clicked()", R::PlayerPage, "onDrawing()", kSlot},
    {23, R::DrawButton, "clicked()", R::WebPage, "onDrawing()", kSlot},
    {24, R::RemoteButton, "clicked()", R::PlayerPage, "onRemote()", kSlot},
    {25, R::LibraryPage, "sigPlay(PlayListItem*)", R::PlayerPage, "onPlay(PlayListItem*)", kSlot},
    {26, R::PlayerPage, "sigTabChange(int)", R::MainWindow, "onTabChange(int)", kSlot},
    {27, R::PlayerPage, "sigBackTo()", R::MainWindow, "onBackTo()", kSlot},
    {28, R::PlayerPage, "sigShareStateChange(int)", R::MainWindow, "onShareStateChange(int)", kSlot},
    {29, R::PlayerPage, "sigImportFiles()", R::LibraryPage, "onImportFiles()", kSlot},
    {30, R::LibraryPage, "sigViewStyleChange(int)", R::PlayerPage, "onOutViewStyleChange(int)", kSlot},
    {31, R::PlayerPage, "sigViewStyleChange(int)", R::LibraryPage, "onOutViewStyleChange(int)", kSlot},
    {32, R::LibraryPage, "sigViewStackChange(int)", R::MainWindow, "onViewStackChange(int)", kSlot},
    {33, R::PlayerPage, "sigViewStackChange(int)", R::MainWindow, "onViewStackChange(int)", kSlot},
    {34, R::PlayerPage, "sigSetDrawBtnState(int)", R::MainWindow, "onSetDrawBtnState(int)", kSlot},
    {35, R::PlayerPage, "sigSetProjectBtn(int)", R::MainWindow, "onSetProjectBtn(int)", kSlot},
    {36, R::PlayerPage, "sigSetProjectBtnCheck(int)", R::MainWindow, "onSetProjectBtnCheck(int)", kSlot},
    {37, R::WebPage, "sigSetDrawBtnState(int)", R::MainWindow, "onSetDrawBtnState(int)", kSlot},
    {38, R::WebPage, "sigSetProjectBtn(int)", R::MainWindow, "onSetProjectBtn(int)", kSlot},
    {39, R::WebPage, "sigSetProjectBtnCheck(int)", R::MainWindow, "onSetProjectBtnCheck(int)", kSlot},
    {40, R::MainWindow, "sigAllBtnClicked()", R::LibraryPage, "onAllBtnClicked()", kSlot},
    {41, R::MainWindow, "sigPhotoBtnClicked()", R::LibraryPage, "onPhotoBtnClicked()", kSlot},
    {42, R::MainWindow, "sigVideoBtnClicked()", R::LibraryPage, "onVideoBtnClicked()", kSlot},
    {43, R::MainWindow, "sigMusicBtnClicked()", R::LibraryPage, "onMusicBtnClicked()", kSlot},
    {44, R::MainWindow, "sigDocumentBtnClicked()", R::LibraryPage, "onDocumentBtnClicked()", kSlot},
    {45, R::MainWindow, "sigAllBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {46, R::MainWindow, "sigPhotoBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {47, R::MainWindow, "sigVideoBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {48, R::MainWindow, "sigMusicBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {49, R::MainWindow, "sigDocumentBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {50, R::MainWindow, "sigWebBtnClicked()", R::PlayerPage, "onBackToOther()", kSlot},
    {51, R::MainWindow, "sigStopShare()", R::WebPage, "onStopShare()", kSlot},
    {52, R::PlayerPage, "sigGestureOn()", R::MainWindow, "onGestureOn()", kSlot},
    {53, R::PlayerPage, "sigGestureOff()", R::MainWindow, "onGestureOff()", kSlot},
    {54, R::WebPage, "sigGestureOn()", R::MainWindow, "onGestureOn()", kSlot},
    {55, R::WebPage, "sigGestureOff()", R::MainWindow, "onGestureOff()", kSlot},
    {56, R::PlayerPage, "sigVideoState(int)", R::SettingDialog, "onVideoState(int)", kSlot},
    {57, R::RemoteDialog, "sigTryOpenRemote()", R::MainWindow, "onTryOpenRemote()", kSlot},
    {58, R::MainWindow, "sigQuitApp()", R::PlayerPage, "onQuitApp()", kSlot},
}};
} // namespace

const std::array<SignalRow, 58> &signalTable()
{
    return kRows;
}

// The button texts equal the member names in Ui::MainWindowView, so a log line leads straight to
// the widget. Each role has its case; the empty string after the switch is left for values outside
// the enum.
QString roleName(WiringRole role)
{
    switch (role) {
    case R::MainWindow:
        return QStringLiteral("main window");
    case R::SettingButton:
        return QStringLiteral("settingBtn");
    case R::RemoteButton:
        return QStringLiteral("remoteBtn");
    case R::AboutButton:
        return QStringLiteral("aboutBtn");
    case R::ProjectButton:
        return QStringLiteral("projectBtn");
    case R::DrawButton:
        return QStringLiteral("drawBtn");
    case R::LibraryPage:
        return QStringLiteral("library page");
    case R::PlayerPage:
        return QStringLiteral("player page");
    case R::WebPage:
        return QStringLiteral("web page");
    case R::SettingDialog:
        return QStringLiteral("Setting");
    case R::RemoteDialog:
        return QStringLiteral("Remote");
    case R::AboutDialog:
        return QStringLiteral("About");
    case R::PlayerFacade:
        return QStringLiteral("player facade");
    }
    return QString();
}

QString describeRow(const SignalRow &row)
{
    // The number goes in first because the second call takes only strings, which fill %2 to %6 in
    // one pass. Row 1 reads "#1 settingBtn clicked() -> main window signal sigShowSetting()"; for
    // a slot row %5 is empty.
    return QStringLiteral("#%1 %2 %3 -> %4 %5%6")
        .arg(row.number)
        .arg(roleName(row.sender), QLatin1String(row.signal), roleName(row.receiver),
             row.relay ? QStringLiteral("signal ") : QString(), QLatin1String(row.method));
}

// Meant to run once per set of objects: a second run would connect the same pairs again, and each
// signal would then call its receivers twice. resolve must be callable and return the same object
// each time it is asked for a role, since many roles occur in several rows. An empty result means
// that all the rows are connected.
QList<int> connectSignalTable(const std::function<QObject *(WiringRole)> &resolve)
{
    QList<int> unconnected;
    for (const SignalRow &row : kRows) {
        QObject *sender = resolve(row.sender);
        QObject *receiver = resolve(row.receiver);
        bool connected = false;
        if (sender && receiver) {
            const QMetaObject *sm = sender->metaObject();
            const QMetaObject *rm = receiver->metaObject();
            // Inherited methods count as well, which is how clicked() is found on a button. The
            // text must match the normalised form exactly, without blanks or parameter names.
            const bool hasSignal = sm->indexOfSignal(row.signal) >= 0;
            const bool hasMethod =
                row.relay ? rm->indexOfSignal(row.method) >= 0 : rm->indexOfSlot(row.method) >= 0;
            if (hasSignal && hasMethod) {
                // The string form is the one that takes a signature as data; the
                // codes are those of the SIGNAL and SLOT macros.
                const QByteArray signal = QByteArray("2") + row.signal;
                // Row 1 becomes "2clicked()" and "2sigShowSetting()", while the receiving side of
                // row 4 becomes "1onShow()".
                const QByteArray method = QByteArray(row.relay ? "2" : "1") + row.method;
                connected = bool(QObject::connect(sender, signal.constData(), receiver, method.constData(),
                                                  Qt::AutoConnection));
            }
            // Only a row with both objects present gets a warning; one whose sender or receiver
            // resolved to null is reported through the returned list alone.
            if (!connected)
                qWarning() << "dovra log:"
                           << "cannot wire" << describeRow(row);
        }
        if (!connected)
            unconnected.append(row.number);
    }
    return unconnected;
}

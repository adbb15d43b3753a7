#pragma once
// The program's one top-level window: a frameless window with a skinned title
// bar, the category tab bar and the stacked pages. Without a system frame it
// drags itself by the title bar, resizes by its 5-pixel edges and maximises to
// the work area of its screen, driven by the native messages the application
// object forwards to nativeEventHandler().

#include "nativemessage/nativemessage.h"

#include <QMainWindow>
#include <QRect>
#include <QTimer>

namespace Ui
{
class MainWindowView;
}
class About;
class Setting;
class Remote;
class QMoveObject;
class QStackedWidget;
class MouseMessageSource;
class GestureKeyClient;
class DMRPlayerController;
class MainPlayerView;
enum class WiringRole;

class MainWindowView : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindowView(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindowView() override;

    bool nativeEventHandler(const nativemsg::NativeMessage *msg, qintptr *result);

    // Numbers of the wiring rows left unconnected because a page, dialog or
    // the player facade is not part of the build yet.
    QList<int> unconnectedRows() const { return m_unconnectedRows; }

    Ui::MainWindowView *form() const { return ui; }
    QStackedWidget *stackedWidget() const { return m_stackedWidget; }
    QWidget *libraryPage() const { return m_libraryPage; }
    QWidget *playerPage() const;
    MainPlayerView *playerView() const { return m_playerPage; }
    QWidget *webPage() const { return m_webPage; }
    About *aboutDialog() const { return m_aboutDialog; }
    Setting *settingDialog() const { return m_settingDialog; }
    Remote *remoteDialog() const { return m_remoteDialog; }
    GestureKeyClient *gestureClient() const { return m_gestureClient; }
    QMoveObject *moveFilter() const { return m_moveFilter; }
    int currentCategory() const { return m_currentCategory; }
    int resizeRegion() const { return m_resizeRegion; }
    bool isMaximisedByTitleBar() const { return m_maximised != 0; }
    QTimer *messageTimer() { return &m_messageTimer; }

signals:
    void ScanImportFiles(QStringList);
    void sigAllBtnClicked();
    void sigPhotoBtnClicked();
    void sigVideoBtnClicked();
    void sigMusicBtnClicked();
    void sigDocumentBtnClicked();
    void sigWebBtnClicked();
    void sigShowSetting();
    void sigShowRemote();
    void sigShowAbout();
    void sigStopShare();
    void sigQuitApp();

public slots:
    void onMinBtnClicked();
    void onExitBtnClicked();
    void onAllBtnClicked();
    void onPhotoBtnClicked();
    void onVideoBtnClicked();
    void onMusicBtnClicked();
    void onDocumentBtnClicked();
    void onWebBtnClicked();
    void onBackTo();
    void onShareStateChange(int state);
    void onViewStackChange(int index);
    void onTabChange(int tab);
    void onShowMaxOrNormal();
    void onSetDrawBtnState(int state);
    void onSetProjectBtn(int state);
    void onSetProjectBtnCheck(int state);
    void onProjectBtnclicked();
    void onShowMsg();
    void onShowRemoteEx();
    void onGestureOn();
    void onGestureOff();
    void onPopDialogClose(bool);
    void onTryOpenRemote();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void init();
    void switchToLibraryCategory(int category, void (MainWindowView::*signal)());
    void applyDpiScaling();
    void applyLanguageLayout();
    void updateResizeRegion(const QPoint &cursor);
    void resizeFromEdge(const QPoint &cursor);
    QObject *wiringObject(WiringRole role) const;

    Ui::MainWindowView *ui;
    QStackedWidget *m_stackedWidget = nullptr;
    QWidget *m_libraryPage = nullptr;
    MainPlayerView *m_playerPage = nullptr;
    QWidget *m_webPage = nullptr;
    Setting *m_settingDialog = nullptr;
    Remote *m_remoteDialog = nullptr;
    About *m_aboutDialog = nullptr;
    QMoveObject *m_moveFilter = nullptr;
    int m_currentCategory = 0;
    QRect m_savedScreenArea;
    QRect m_normalGeometry;
    bool m_exiting = false;
    int m_maximised = 0;
    QTimer m_messageTimer;
    QTimer m_remoteTimer;
    GestureKeyClient *m_gestureClient = nullptr;
    int m_resizeRegion = 8;
    bool m_mousePressed = false;
    bool m_openRemoteAfterSetting = false;
    DMRPlayerController *m_playerController = nullptr;
    MouseMessageSource *m_messageSource = nullptr;
    QList<int> m_unconnectedRows;
};

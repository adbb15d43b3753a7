#pragma once
// The projector panel: the projectors the agent has found (a click binds one
// to the player facade) and this PC's projection options on the bound one:
// moderator mode, one-way or four-way display, the screen position, Clear,
// presenter mode and the user name. It reaches the projector only through
// the facade and the agent.

#include "ui_setting.h"

#include <QDialog>
#include <QMap>
#include <QPixmap>
#include <QPointer>

class CBaseDevice;
class CBaseDeviceManager;
class CDeviceItem;
class CDmcDeviceItem;
class CParticipant;
class DMRPlayerController;
class QMoveObject;
class QMessageBox;
class QToolButton;
struct YRGUPNP_MediaRenderDesc;

class Setting : public QDialog, public Ui::SettingClass
{
    Q_OBJECT
public:
    enum Role { ParticipantRole = 1, ModeratorRole = 2 };
    static constexpr int NamePollMs = 5000;
    // Gaps the projector needs between the commands of one flow.
    static constexpr int GrantToListMs = 100;
    static constexpr int ListToPickerMs = 500;
    static constexpr int PickToListMs = 200;

    explicit Setting(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~Setting() override;

    // Observation for tests.
    int role() const { return m_role; }
    bool moderatorConfirmed() const { return m_moderatorConfirmed; }
    int displayMode() const { return m_displayMode; }
    int screenIndex() const { return m_screenIndex; }
    int projectorRowCount() const { return m_deviceItems.size(); }
    QList<CDmcDeviceItem *> participantRows() const { return m_dmcItems.values(); }
    bool namePollRunning() const { return m_nameTimer != 0; }
    // The box of a screen position 0-3, or null.
    QToolButton *screenBox(int position) const;
    // What an accepted moderator password leads to: the moderator role, its
    // display label and Clear, and the participant list 100 ms later.
    void takeModeratorRole();

signals:
    void sigDMRSelected(YRGUPNP_MediaRenderDesc *renderer);
    void sigDMRRemoved(YRGUPNP_MediaRenderDesc *renderer);
    void sigDmcAdded(CDmcDeviceItem *item);
    void sigDmcRemoved(CDmcDeviceItem *item);
    void sigDisplayChange();
    void sigPopDialogClose(bool accepted);
    void sigScreenChange(bool shareAgain);
    void sigLostModeRator();

public slots:
    void onTab0(bool checked);
    void onTab1(bool checked);
    void onClickListWidget(QModelIndex index);
    void onClickBtnOne();
    void onClickBtnFour();
    void onBtnBox1();
    void onBtnBox2();
    void onBtnBox3();
    void onBtnBox4();
    void onClose();
    void onBtnBoxSingle();
    void onBtnChangeUserName();
    void onShow();
    void onHide();
    void onDeviceAdded(CBaseDevice *device);
    void onDeviceRemoved(CBaseDevice *device);
    void onBtnSwitch(bool on);
    void onPModeBtnSwitch(bool on);
    void onUpdateDisplay(int displayMode, int screenIndex, bool save);
    void onBtnClear();
    void onSetModerator(QString password);
    void onGetDisplayModeRet(int mode);
    void onDisplayChanged(int mode);
    void onPresenterChanged(int mode);
    void onDisplayModeChange(int mode);
    void onGetDMCListRet(QStringList list);
    void onDMCListChanged(QStringList list);
    void onShowParticipant(int displayMode, int position);
    void onSetScreenIndex(QString id, QString name, int position, int oldPosition);
    void onNotifyRet(QString moderatorId);
    void onLostModeRator();
    void onDMRLost(bool lost);
    void onVideoState(int state);
    void onDmrNameRet(QStringList list);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Escape closes the panel the way its close button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The file server could not start: a box that does not wait for its
    // answer, so that nothing (the binding, Exit) waits behind it. Every
    // binding says it again; one box says it while it is open.
    void sayFileServerFailed();
    void onBtnBox(int position);
    void showFourBoxes(bool four);
    void markBox(QToolButton *box, const QString &text);
    void clearBoxes();
    void connectListAnswers();
    void dropListAnswers();
    void requestDmcListAfter(int ms);

    QPixmap m_background;
    QList<CBaseDeviceManager *> m_deviceManagers;
    QMap<int, CDeviceItem *> m_deviceItems;
    QMap<QString, CDmcDeviceItem *> m_dmcItems;
    DMRPlayerController *m_player = nullptr;
    int m_displayMode = 0;
    int m_screenIndex = 0;
    int m_role = ParticipantRole;
    bool m_moderatorConfirmed = false;
    QMoveObject *m_moveObject = nullptr;
    int m_nameTimer = 0;
    QPointer<CParticipant> m_picker;
    QPointer<QMessageBox> m_fileServerBox;
    QList<QMetaObject::Connection> m_listAnswers;
};

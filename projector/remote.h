#pragma once
// The remote-control window of the bound projector: power, input sources,
// freeze, blank and volume. It owns the control channel while it shows and
// hands the channel the socket notifications addressed to it.

#include "ui_remote.h"

#include "nativemessage/nativemessage.h"

#include <QDialog>
#include <QPixmap>

class CNetCtrl;
class DMRPlayerController;
class QMoveObject;

class Remote : public QDialog, public Ui::RemoteClass
{
    Q_OBJECT
public:
    static constexpr quint32 kHitTestMessage = 132;

    explicit Remote(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Remote() override;

    // Observation for tests.
    CNetCtrl *channel() const { return m_channel; }

signals:
    void sigPopDialogClose(bool);
    void sigTryOpenRemote();

public slots:
    void onComputer1();
    void onComputer2();
    void onVideo();
    void onSVideo();
    void onLan();
    void onUSBA();
    void onUSBB();
    void onHDMI();
    void onHDMI2();
    void onFreeze();
    void onBlank();
    void onPower();
    void onVolumne();
    void onVolumneUp();
    void onVolumneDown();
    void onComponent();
    void onClose();
    void onShow();
    void onHide();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool winEvent(const nativemsg::NativeMessage *msg, qintptr *result);

private:
    void deleteChannel();

    QPixmap m_background;
    CNetCtrl *m_channel = nullptr;
    DMRPlayerController *m_player = nullptr;
    QMoveObject *m_mover = nullptr;
    bool m_sliderPressed = false;
    int m_valueAtPress = 0;
};

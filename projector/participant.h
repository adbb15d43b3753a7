#pragma once
// The moderator's picker: which participant goes on a screen position. It
// shows the panel's participant rows and reports the one clicked; the panel
// turns the pick into a command. The rows stay the panel's.

#include "ui_participant.h"

#include <QDialog>
#include <QPixmap>

class CDmcDeviceItem;
class QListWidgetItem;
class QModelIndex;
class QMoveObject;

class CParticipant : public QDialog, public Ui::CParticipant
{
    Q_OBJECT
public:
    // displayMode is the panel's; the picker does not need it.
    CParticipant(int displayMode, int position, QWidget *parent = nullptr);
    ~CParticipant() override;

signals:
    // id, name, the position picked for, and the participant's position
    // before the pick (-1 when it was not on screen).
    void sigSetScreenIndex(QString id, QString name, int position, int oldPosition);

public slots:
    void onClickListWidget(QModelIndex index);
    void onDmcAdded(CDmcDeviceItem *item);
    void onDmcRemoved(CDmcDeviceItem *item);
    void onItemClicked(QListWidgetItem *item);
    void onQuit();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    int m_position;
    QMoveObject *m_moveObject = nullptr;
};

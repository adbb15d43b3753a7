#pragma once
// PLACEHOLDER until the projector core lands on this branch: replaced by the real facade.
#include <QObject>
#include <QString>
class DMRPlayerController : public QObject
{
    Q_OBJECT
public:
    static DMRPlayerController *instance() { static DMRPlayerController c; return &c; }
public slots:
    void onChanageDmcName(QString name) { m_lastName = name; ++m_calls; }
public:
    QString m_lastName;
    int m_calls = 0;
};

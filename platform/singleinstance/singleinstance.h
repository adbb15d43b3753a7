#pragma once
// Stands in for the named event that keeps the program to one running instance
// per user, and for the window lookup with which a second start brings the
// first one's window to the front.
//
// The first instance listens on a local socket named after the event text in
// the user's runtime folder. A second start connects, asks the first to raise
// its window, and is told to leave. A socket file left behind by an instance
// that crashed accepts no connection; it is removed and taken over.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Result {
        Primary,   // we are the one instance; raiseRequested() may follow
        Secondary, // another instance runs and was asked to raise its window
        Failed,    // no check possible (no runtime folder, socket errors)
    };

    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket path used for name: the runtime folder + "/" + name, with any
    // "/" of the name replaced. Empty when no runtime folder can be found.
    static QString socketPath(const QString &name);

    // Runs the check once. The answer is also kept in result().
    Result acquire();
    Result result() const { return m_result; }
    QString errorText() const { return m_error; }

signals:
    // A later start asked the running instance to raise and restore its window.
    void raiseRequested();

private:
    bool askRunningInstance(int timeoutMs);
    void onNewConnection();

    QString m_path;
    QLocalServer *m_server = nullptr;
    Result m_result = Result::Failed;
    QString m_error;
};

#pragma once
// The wiring of the main window, its pages, dialogs and the player facade,
// kept as data: one row per connection, in the order the connections are made
// (Qt calls the receivers of one signal in that order).

#include <QList>
#include <QString>

#include <array>
#include <functional>

class QObject;

enum class WiringRole {
    MainWindow,
    SettingButton,
    RemoteButton,
    AboutButton,
    ProjectButton,
    DrawButton,
    LibraryPage,
    PlayerPage,
    WebPage,
    SettingDialog,
    RemoteDialog,
    AboutDialog,
    PlayerFacade,
};

struct SignalRow {
    int number;
    WiringRole sender;
    const char *signal; // normalised signature, e.g. "clicked()"
    WiringRole receiver;
    const char *method; // slot, or signal when relay is true
    bool relay;         // signal-to-signal
};

const std::array<SignalRow, 58> &signalTable();

QString roleName(WiringRole role);
// "#7 projectBtn clicked() -> player page onStartorStopShare()"
QString describeRow(const SignalRow &row);

// Connects every row whose sender and receiver resolve to objects that carry
// the signal and the method; returns the numbers of the rows left unconnected.
QList<int> connectSignalTable(const std::function<QObject *(WiringRole)> &resolve);

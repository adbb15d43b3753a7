#pragma once
// Start-up helpers of the entry point: UI language and the per-language
// files beside the program, and the start-up sequence itself.

#include <QString>
#include <QStringList>

class QTranslator;
class QCoreApplication;
class SingleInstance;

// The event text the single instance is named after.
inline constexpr char kInstanceName[] = "####DMC#For#ZEP####";

// Walks the language list: the first entry equal to "zh-CN" (1) or "ja-JP" (2),
// ignoring case, sets UiLanguage, loads "qt_language.qm" from that language's
// UI folder into translator and installs it (also when nothing loaded).
// Returns the chosen UiLanguage; 0 installs nothing.
int chooseUiLanguage(const QStringList &languages, const QString &programFolder, QTranslator *translator,
                     QCoreApplication *app);

// programFolder + "/" + language + "/UI/" + fileName when that file exists,
// else empty.
QString uiFilePath(const QString &language, const QString &fileName, const QString &programFolder);

// Families to use where "Segoe UI" is not installed.
void installFontSubstitutes();

// The whole start-up and tear-down; returns the exit code.
int runVelto(int argc, char **argv);

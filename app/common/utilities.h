#pragma once
// Free helpers used across the program: system facts, folders, local
// addresses, text conversion and formatting, digests, image orientation and
// small widget helpers. None keeps state; failures give an empty, zero or
// false result.

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>

class QFont;
class QFontMetrics;
class QLabel;
class QWidget;

// Operating system.
bool isWindows7OrLaterClient(); // supported client system
bool isVistaOrWindows8();
bool isWow64Process();
// Restores the window when minimised and brings it to the front.
void bringWindowToFront(QWidget *window);

// Folders and files.
// Created before it is returned, its own folders of mode 0700.
QString appDataFolder();
// The data folder, its thumbnail cache and the files that hold the user's
// history, library paths and secrets (database, settings, key) made private
// to the user: folders 0700, files 0600, whatever they were left at.
void makeAppDataPrivate();
// Private per-user temp folder with a trailing "/"; empty when there is none
// (nothing may then be written or cleared in its stead).
QString tempFolderPath();
int documentKind(const QString &filePath);
// Appends the files under folder, subfolders included; links are listed as
// files and never entered. False, listing nothing, when folder is not a
// folder, or is a link (the folder itself is never reached through a link).
bool listFilesRecursive(const QString &folder, QStringList &files);
// Copies the FileVersion of filePath into buffer (at most capacity units,
// terminator included). Only the program file carries a version here: its
// version is the build's. 1 on success, else 0 (buffer untouched).
int fileVersionText(const char16_t *filePath, char16_t *buffer, size_t capacity);
QString thumbnailCacheKey(const QString &filePath, uint32_t seconds);

// Network: IPv4 addresses of the interfaces that are up, loopback excluded.
QStringList localIPv4Addresses();
// The same addresses, in the same order, each with the prefix length of its
// interface's mask.
struct LocalIPv4Network {
    QString address;
    int prefixLength = 32;
};
QList<LocalIPv4Network> localIPv4Networks();

// Text.
// Converts a zero-terminated UTF-16 text to UTF-8 (the system code page here)
// including the terminator. With a buffer, writes at most size bytes, cut at a
// character boundary and always terminated; returns the bytes written. Without
// a buffer returns the size needed. 0 for a null text.
size_t wideToAnsi(const char16_t *text, char *buffer, size_t size);
// The text into buffer, bounded by size and terminated; returns bytes written.
size_t qstringToAnsi(const QString &text, char *buffer, size_t size);
QDateTime variantToUtcDateTime(const QVariant &value);
QString formatSizeKB(qint64 bytes);
QString formatDuration(uint32_t seconds, const char *prefix);
QString fileMd5Hex(const QString &filePath);
QString bytesMd5Hex(const void *data, size_t length);

// Images and widgets.
QImage applyExifOrientation(const QImage &image, int orientation);
void restyleWidget(QWidget *widget, const char *property, const QString &value);
// The forms' "Segoe UI" at a point size, bold when asked (fontconfig picks
// the nearest family here).
QFont uiFont(int pointSize, bool bold);
// Shows text in the title label of one of our frameless windows and names the
// window by it for screen readers: the title bar they see is ours, not the
// window system's, so the window's own title is not what a user reads.
void showWindowTitle(QLabel *title, const QString &text);
QString elideText(const QFontMetrics &metrics, int width, const QString &text, bool *elided);
QString elideTextForFont(const QFont &font, int width, const QString &text, bool *elided);

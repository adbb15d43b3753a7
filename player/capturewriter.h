#pragma once
// The pictures of the player page that go to the projector: a grab of our own
// content widget (never the screen, so nothing else on the desktop can reach
// a projector), written as a compressed PNG into the page's capture folder,
// with its MD5 digest; the ten newest files are kept, and the file of the last
// push besides while it is the last push.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QIODevice;
class QWidget;

class CaptureWriter
{
public:
    static constexpr int kKeep = 10;
    // zlib level of the captures: level 0 (what quality 100 gives) makes a
    // 1080p page 28 times larger; level 1 writes it in about the time of
    // level 0 and within 15 % of the size of levels 6 and 9, which take 1.6
    // and 5 times as long (bench/player/capturetick_bench.cpp).
    static constexpr int kDefaultLevel = 1;

    struct Capture {
        QString path; // empty when nothing was written
        QString md5;  // 32 lower-case hex characters; empty with path
    };

    // folder: the capture folder, ending with "/"; empty: nothing is ever
    // written.
    explicit CaptureWriter(const QString &folder, int level = kDefaultLevel);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // Grabs area of widget ((0, 0, -1, -1): all of it) and writes it.
    Capture capture(QWidget *widget, const QRect &area);
    // Writes image as the newest capture. A picture that is empty or cannot
    // be written leaves no file and no name behind; nothing is written when
    // the capture folder is not a folder of its own (a link in its place is
    // never written through).
    Capture write(const QImage &image);
    // path (one of files()) went to the projector, which may fetch it again
    // at any time: it stays on disk while it is the last push, also when
    // newer captures drop it from the kept ten. The file of the push before
    // goes once it is neither kept nor the last push.
    void setLastPushed(const QString &path);
    QString lastPushed() const { return m_lastPushed; }

    // The capture folder `name` under the private temporary folder, emptied
    // of what an earlier run left behind (links removed, never followed; a
    // link in the folder's place is removed, never entered) and made again;
    // its path ends with "/". Empty, with nothing cleared or made, when there
    // is no private temporary folder.
    static QString freshFolder(const QString &name);
    // Removes every file under folder, links as links (never their targets);
    // nothing when folder is a link.
    static void removeFilesUnder(const QString &folder);

    // PNG of image at a zlib level (0..9), without alpha.
    static bool encodePng(const QImage &image, int level, QIODevice *out);

    const QStringList &files() const { return m_files; }
    QString folder() const { return m_folder; }
    int level() const { return m_level; }
    // Deletes every capture file that is still kept, the last push's too.
    void removeAll();

private:
    QString newFileName() const;

    QString m_folder;
    int m_level;
    QStringList m_files;
    QString m_lastPushed;
};

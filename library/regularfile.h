#pragma once
// A media file opened for reading its facts. The paths come from the user's
// picks and from folder listings, so anything may sit under a media name: a
// FIFO or a device named like a photo blocks a plain open (and with it the
// reading thread, for good). Only a regular file is opened: a link is followed
// (users keep libraries of links), the open cannot wait, and the descriptor
// opened must be a regular file, the one the name led to when it was looked
// at (the name may have been swapped in between). The name is looked at first
// so that a device is never opened: opening some acts on them.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class RegularFile
{
public:
    explicit RegularFile(const QString &path);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Stays owned by this object; its file position is left at the start.
    int descriptor() const { return m_fd; }
    int64_t size() const { return m_size; }
    // Up to `max` bytes from `offset` on; fewer at the end of the file.
    size_t read(int64_t offset, uint8_t *buffer, size_t max) const;
    // A name under which a library that takes paths opens this very file, not
    // whatever has taken the path's place since; valid while this object
    // lives. Empty when the file is not open. The descriptor's own name has no
    // suffix; the hand-over name keeps the path's, for a library that picks its
    // parser by it (a link of ours in the private temporary folder, or the
    // descriptor's name when no link can be made there).
    std::string descriptorName() const;
    std::string handOverName();

    // Whether the path opens as a regular file, as above (a link to one
    // counts).
    static bool isRegular(const QString &path);

private:
    QString m_path;
    int m_fd = -1;
    int64_t m_size = 0;
    QByteArray m_link; // the hand-over link, removed with this object
};

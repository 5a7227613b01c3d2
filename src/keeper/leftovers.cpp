#include "keeper/leftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trelvanto::keeper {

bool holdDownload(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void removeLeftovers(directions::ProgramFolders const& folders)
{
    if (folders.data().isEmpty())
        return;
    QDir const dir(folders.data());
    // A download under way holds its file locked (holdDownload): one that can be locked here was
    // left by a process that is gone.
    for (auto const& e :
        dir.entryInfoList(directions::ProgramFolders::downloadPatterns(), QDir::Files | QDir::Hidden | QDir::System)) {
        int const fd
            = ::open(QFile::encodeName(e.filePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (holdDownload(fd))
            QFile::remove(e.filePath());
        ::close(fd);
    }
    // Copies of an install and the record's new file take seconds; whatever is older than any
    // install could still be running belongs to no process.
    constexpr qint64 staleSecs = 2 * 3600;
    auto const now = QDateTime::currentDateTime();
    auto const entries
        = dir.entryInfoList(directions::ProgramFolders::copyPatterns() + directions::ProgramFolders::asidePatterns()
                + QStringList{directions::ProgramFolders::recordWritePattern()},
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (auto const& e : entries) {
        if (e.lastModified().secsTo(now) < staleSecs)
            continue;
        if (e.isDir())
            QDir(e.filePath()).removeRecursively();
        else
            QFile::remove(e.filePath());
    }
}

} // namespace trelvanto::keeper

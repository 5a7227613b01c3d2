#include "directions/timetablechoices.h"

#include <QDir>
#include <QFileInfo>

namespace trelvanto::directions {

void recoverInterruptedInstall(ProgramFolders const& folders)
{
    auto const target = folders.installedFolder();
    if (target.isEmpty() || QFileInfo::exists(target))
        return;
    auto const name = QFileInfo(target).fileName();
    auto const asides = QDir(folders.data())
                            .entryInfoList(ProgramFolders::asidePatterns(),
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time); // the newest first
    for (auto const& aside : asides) {
        QDir const dir(aside.filePath());
        if (QFileInfo(dir.filePath(name)).isDir() && QDir().rename(dir.filePath(name), target)) {
            QDir(aside.filePath()).removeRecursively();
            return;
        }
    }
}

std::vector<TimetableChoice> timetableChoices(ProgramFolders const& folders)
{
    std::vector<TimetableChoice> out;
    if (!folders.data().isEmpty()) {
        recoverInterruptedInstall(folders);
        if (QFileInfo const zip(folders.installedZip()); zip.isFile())
            out.push_back({zip.filePath()});
        if (QFileInfo const folder(folders.installedFolder()); folder.isDir())
            out.push_back({folder.filePath()});
    }
    out.push_back({});
    return out;
}

} // namespace trelvanto::directions

/*
 * Turns what lies in the program's folders into the feeds to try, in order, and keeps the one-line
 * settlement file beside each feed. Both lists mend an interrupted install before they look for
 * feeds, so a folder just put back is found in the same pass.
 */
#include "directions/timetablechoices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace trelvanto::directions {

void recoverInterruptedInstall(ProgramFolders const& folders)
{
    auto const target = folders.installedFolder();
    if (target.isEmpty() || QFileInfo::exists(target))
        return;
    auto const name = QFileInfo(target).fileName();
    // The names start with a dot, so on Unix they are listed only with QDir::Hidden.
    auto const asides = QDir(folders.data())
                            .entryInfoList(ProgramFolders::asidePatterns(),
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time); // the newest first
    for (auto const& aside : asides) {
        QDir const dir(aside.filePath());
        // The feed sits one level down, as in .old-a1b2c3/gtfs. If its rename fails, the next
        // older one is tried, and the emptied folder is removed only after a rename that worked.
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
        auto const area = sourceArea(folders);
        if (QFileInfo const zip(folders.installedZip()); zip.isFile())
            out.push_back({zip.filePath(), {}, area});
        if (QFileInfo const folder(folders.installedFolder()); folder.isDir())
            out.push_back({folder.filePath(), {}, area});
    }
    out.push_back({});
    return out;
}

std::vector<TimetableChoice> otherSourceFeeds(ProgramFolders const& folders)
{
    std::vector<TimetableChoice> out;
    for (auto const& name : folders.otherSources()) {
        auto const source = folders.forSource(name);
        recoverInterruptedInstall(source);
        // One feed for each source: the zip hides the folder, whereas timetableChoices offers both
        // so that the second can stand in for the first.
        for (auto const& path : {source.installedZip(), source.installedFolder()})
            if (QFileInfo::exists(path)) {
                out.push_back({path, {}, sourceArea(source), name});
                break;
            }
    }
    return out;
}

namespace {
constexpr qsizetype maxAreaLength = 100;
}

QString sourceArea(ProgramFolders const& source)
{
    QFile f(source.areaFile());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The limit counts UTF-16 units, which take at most three bytes each in UTF-8, so 400 bytes
    // are enough for 100 of them.
    return QString::fromUtf8(f.readLine(4 * maxAreaLength)).trimmed().left(maxAreaLength);
}

bool setSourceArea(ProgramFolders const& source, QString const& area, QString* error)
{
    // Line breaks inside the text become single spaces, which keeps it to the one line that
    // sourceArea reads.
    auto const text = area.simplified();
    if (text.isEmpty())
        return !QFileInfo::exists(source.areaFile()) || QFile::remove(source.areaFile());
    // QSaveFile replaces the old file only at commit, so a failed write leaves the former
    // settlement in place.
    QSaveFile f(source.areaFile());
    if (text.size() > maxAreaLength || !f.open(QIODevice::WriteOnly) || f.write((text + QLatin1Char('\n')).toUtf8()) < 0
        || !f.commit()) {
        // The length is tested again because a text that is too long never reaches the file, which
        // then has no error to tell.
        if (error)
            *error = text.size() > maxAreaLength
                ? QStringLiteral("the settlement's name is longer than %1 characters").arg(maxAreaLength)
                : QStringLiteral("%1: %2").arg(source.areaFile(), f.errorString());
        return false;
    }
    return true;
}

} // namespace trelvanto::directions

/*
 * Turns a candidate timetable, a zip or a folder of text files, into the installed one. A
 * candidate is first brought into the data folder under a temporary name, then loaded in full and
 * its dates compared with today, and only then renamed into place, so a refused one leaves the
 * installed feed untouched. Downloads enter at installCandidate with their file already there;
 * local sources enter at installLocal, which makes the copy itself and afterwards rewrites the
 * check record. Zip and folder exclude each other: installing one removes the other. The rest
 * undoes an install, clears what interrupted runs left behind and makes outside text fit to show.
 */
#include "keeper/install.h"

#include "directions/timetables.h"
#include "directions/validity.h"
#include "keeper/checkrecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trelvanto::keeper {

namespace {

// Sets the reason alone, since a fresh UpdateResult already has the outcome Failed.
UpdateResult failed(QString reason)
{
    UpdateResult r;
    r.reason = std::move(reason);
    return r;
}

// SHA-256 of the file, read as a stream rather than loaded whole. An empty array means that the
// file could not be read; a real digest has 32 bytes.
QByteArray digest(QString const& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return {};
    return h.result();
}

bool sameBytes(QString const& a, QString const& b)
{
    QFileInfo const fa(a), fb(b);
    // Sizes come first because they cost no reading: only files of equal length are hashed.
    if (!fa.isFile() || !fb.isFile() || fa.size() != fb.size())
        return false;
    auto const da = digest(a);
    // Two unreadable files both give an empty digest and would compare equal without the first
    // test.
    return !da.isEmpty() && da == digest(b);
}

QString isoText(transit::ServiceDate d)
{
    return QString::fromStdString(d.iso());
}

// Loads the candidate as the program would, under the name it will have once installed. No snapshot
// is made of it: one keyed to the candidate's temporary name would never be read again.
UpdateResult check(
    QString const& candidate, QString const& finalPath, QDate today, bool mustReachToday, QString const& named)
{
    auto loaded = directions::loadTimetable(directions::TimetableChoice{candidate, finalPath}, {}, {}, QString());
    // The loader's error may mention the temporary path, which means nothing to a user, so it is
    // replaced by the name the caller gave.
    if (!loaded.timetable)
        return failed(QStringLiteral("%1 is not a usable GTFS feed: %2")
                          .arg(named, printable(loaded.error.replace(candidate, named))));
    auto const& t = *loaded.timetable;
    if (!t.validFrom || !t.validTo)
        return failed(QStringLiteral("the feed has no day of service"));
    auto const todayDate = transit::ServiceDate::fromYmd(today.year(), today.month(), today.day());
    UpdateResult r;
    // The last day itself still counts: a feed ending on 10 May passes on 10 May and is out of
    // date on the 11th. The first day is not compared with today, so a feed that starts later is
    // accepted.
    if (*t.validTo < todayDate) {
        auto const why = QStringLiteral("the feed ended on %1, before today (%2)")
                             .arg(isoText(*t.validTo), today.toString(Qt::ISODate));
        if (mustReachToday)
            return failed(why);
        r.warning = why;
    }
    r.outcome = Outcome::Installed;
    r.timetable = std::move(loaded.timetable);
    return r;
}

// On POSIX a rename replaces an existing file in one step, so a reader finds the old feed or the
// new one, never half of one. It works only within one filesystem, which is why candidates lie in
// the data folder.
bool renameOver(QString const& from, QString const& to, QString& error)
{
    std::error_code ec;
    std::filesystem::rename(from.toStdString(), to.toStdString(), ec);
    if (ec)
        error = QStringLiteral("%1 cannot be put in place: %2").arg(to, QString::fromStdString(ec.message()));
    return !ec;
}

// Expects `to` to be open for writing already. Copies 1 MiB at a time, so memory use doesn't grow
// with the feed.
bool copyFile(QString const& from, QFile& to, QString& error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(from, in.errorString());
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (to.write(chunk) != chunk.size()) {
            error = QStringLiteral("%1: %2").arg(to.fileName(), to.errorString());
            return false;
        }
    }
    // An empty read ends the loop both at the end of the file and on an error; without this test a
    // truncated copy would pass for a whole one.
    if (in.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(from, in.errorString());
        return false;
    }
    // Written bytes may still sit in the buffer, so a full disk may show only here.
    if (!to.flush()) {
        error = QStringLiteral("%1: %2").arg(to.fileName(), to.errorString());
        return false;
    }
    return true;
}

} // namespace

QString resultText(UpdateResult const& result)
{
    switch (result.outcome) {
    case Outcome::Installed:
        return QStringLiteral("installed");
    case Outcome::Unchanged:
        return QStringLiteral("unchanged");
    case Outcome::Failed:
        break;
    }
    return QStringLiteral("failed: %1").arg(result.reason);
}

UpdateResult installCandidate(
    QString const& candidate, QString const& folder, QDate today, bool mustReachToday, QString const& named)
{
    auto const zip = installedZip(folder);
    // A server that ignores the conditional request may send the very same file again.
    if (sameBytes(candidate, zip)) {
        UpdateResult r;
        r.outcome = Outcome::Unchanged;
        return r;
    }
    auto r = check(candidate, zip, today, mustReachToday, named);
    if (r.outcome != Outcome::Installed)
        return r;
    if (QString error; !renameOver(candidate, zip, error))
        return failed(error);
    // The zip comes first; a folder installed before would only mislead whoever looks.
    QDir(installedFolder(folder)).removeRecursively();
    return r;
}

namespace {

// A feed from elsewhere: the server's validators belonged to the file it replaced.
void recordLocalInstall(QString const& folder)
{
    // Read first, so that the times and the result of the last check survive. With the url empty,
    // the updater's next request finds no match for its own and goes out unconditionally.
    auto r = CheckRecord::read(folder);
    r.url.clear();
    r.etag.clear();
    r.lastModified.clear();
    r.installed = QDateTime::currentDateTime();
    r.write(folder);
}

} // namespace

UpdateResult installLocal(QString const& source, QString const& folder, QDate today, bool force)
{
    QFileInfo const info(source);
    if (!info.exists())
        return failed(QStringLiteral("%1: no such file or folder").arg(source));
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("%1: the folder cannot be made").arg(folder));
    if (info.isFile()) {
        QTemporaryFile copy(QDir(folder).filePath(QStringLiteral(".install-XXXXXX.zip")));
        QString error;
        if (!copy.open())
            return failed(QStringLiteral("%1: %2").arg(copy.fileTemplate(), copy.errorString()));
        if (!copyFile(source, copy, error))
            return failed(error);
        copy.close();
        auto r = installCandidate(copy.fileName(), folder, today, !force, source);
        if (r.outcome == Outcome::Unchanged)
            r.outcome = Outcome::Installed; // the very file asked for is in place
        if (r.outcome == Outcome::Installed)
            recordLocalInstall(folder);
        return r;
    }

    // A folder: its text files are copied beside the installed one, checked, and swapped in.
    QTemporaryDir copy(QDir(folder).filePath(QStringLiteral(".install-XXXXXX")));
    if (!copy.isValid())
        return failed(QStringLiteral("%1: %2").arg(folder, copy.errorString()));
    // Only the top level is listed; subfolders and files with other endings are left out.
    auto const files = QDir(source).entryInfoList({QStringLiteral("*.txt")}, QDir::Files);
    for (auto const& f : files) {
        QFile out(copy.filePath(f.fileName()));
        QString error;
        if (!out.open(QIODevice::WriteOnly))
            return failed(QStringLiteral("%1: %2").arg(out.fileName(), out.errorString()));
        if (!copyFile(f.filePath(), out, error))
            return failed(error);
    }
    auto const target = installedFolder(folder);
    // The installed folder is not touched until the copy has passed.
    auto r = check(copy.path(), target, today, !force, source);
    if (r.outcome != Outcome::Installed)
        return r;
    // A rename cannot replace a folder that has files in it, so the installed one is first moved
    // in here. It is deleted with this object on return, and until then can be moved back if the
    // second rename fails.
    QTemporaryDir old(QDir(folder).filePath(QStringLiteral(".old-XXXXXX")));
    QString error;
    if (QFileInfo::exists(target) && !renameOver(target, old.filePath(QStringLiteral("gtfs")), error))
        return failed(error);
    if (!renameOver(copy.path(), target, error)) {
        renameOver(old.filePath(QStringLiteral("gtfs")), target, error);
        return failed(error);
    }
    // The copy is now the installed folder, and its temporary path no longer exists for the
    // destructor to remove.
    copy.setAutoRemove(false);
    // The zip would be chosen before the folder.
    QFile::remove(installedZip(folder));
    recordLocalInstall(folder);
    return r;
}

// Goes on after a failure, so that as much as possible is removed. What isn't there counts as
// removed: an empty data folder gives true.
bool removeInstalled(QString const& folder, QString* error)
{
    bool ok = true;
    for (auto const& path : {installedZip(folder), checkRecordPath(folder)})
        if (QFileInfo::exists(path) && !QFile::remove(path))
            ok = false;
    if (QDir dir(installedFolder(folder)); dir.exists() && !dir.removeRecursively())
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("%1: not everything could be removed").arg(folder);
    return ok;
}

} // namespace trelvanto::keeper

namespace trelvanto::keeper {

// Returns at once instead of waiting. The lock belongs to this opening of the file and ends when
// it is closed, also when the process dies. Opening the file again, even in the same process,
// meets the lock, so removeLeftovers spares a download of its own program too.
bool holdDownload(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void removeLeftovers(QString const& folder)
{
    QDir const dir(folder);
    // A download under way holds its file locked (holdDownload): one that can be locked here was
    // left by a process that is gone.
    for (auto const& e :
        dir.entryInfoList({QStringLiteral(".download-*.zip")}, QDir::Files | QDir::Hidden | QDir::System)) {
        // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a named pipe from blocking the
        // call, and O_CLOEXEC keeps a child program from inheriting the descriptor and the lock
        // with it.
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
    // Hidden is needed because the temporary names begin with a dot.
    auto const entries = dir.entryInfoList(
        {QStringLiteral(".install-*"), QStringLiteral(".old-*"), QStringLiteral("timetable.json.new-*")},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (auto const& e : entries) {
        // An entry aged 7199 s stays and one aged 7200 s goes. A time in the future gives a
        // negative age, so that entry stays as well.
        if (e.lastModified().secsTo(now) < staleSecs)
            continue;
        if (e.isDir())
            QDir(e.filePath()).removeRecursively();
        else
            QFile::remove(e.filePath());
    }
}

// Works on UTF-16 units. With a maxLength of 300, a text of 300 comes back at full length, and one
// of 301 becomes its first 300 and the ellipsis, which is the extra unit reserved below.
QString printable(QString const& text, qsizetype maxLength)
{
    QString out;
    out.reserve(std::min(text.size(), maxLength + 1));
    for (auto const c : text) {
        if (out.size() >= maxLength) {
            out += QChar(0x2026);
            break;
        }
        auto const cat = c.category();
        // Line breaks and tabs are control characters too, so the result stays on one line. Format
        // characters include those that reverse the direction of text and could make it read
        // differently.
        bool const control = cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph;
        out += control ? QChar(QChar::ReplacementCharacter) : c;
    }
    return out;
}

} // namespace trelvanto::keeper

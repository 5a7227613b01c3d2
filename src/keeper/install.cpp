#include "keeper/install.h"

#include "directions/servicedays.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "keeper/checkrecord.h"
#include "support/printable.h"

#include <QCoreApplication>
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

namespace trelvanto::keeper {

using support::printable;

namespace {

UpdateResult failed(QString reason, QString summary)
{
    UpdateResult r;
    r.reason = std::move(reason);
    r.summary = std::move(summary);
    return r;
}

QString tr(char const* text)
{
    return QCoreApplication::translate("trelvanto::keeper", text);
}

QString notCopied()
{
    return tr("a menetrend nem másolható az adatmappába");
}

QString notPlaced()
{
    return tr("a menetrend nem tehető a helyére");
}

// Budapest and a margin around it, as the address finder's view box has it.
bool inBudapest(transit::LatLng p)
{
    return p.lat >= 47.33 && p.lat <= 47.64 && p.lon >= 18.90 && p.lon <= 19.36;
}

bool servesBudapest(transit::Timetable const& tt)
{
    auto const stops = tt.stops();
    return std::any_of(stops.begin(), stops.end(), [](auto const& s) { return inBudapest(s.position); });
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

// What a check found: the candidate loaded as the program would, under the name it will have once
// installed. No snapshot is made of it yet: one keyed to the candidate's temporary name would never
// be read again (putInPlace writes it).
struct Checked {
    UpdateResult result;
    std::shared_ptr<directions::LoadedTimetable> timetable;
};

Checked check(QString const& candidate, QString const& finalPath, directions::ProgramFolders const& folders,
    QDate today, bool mustReachToday, QString const& named)
{
    auto loaded = directions::loadChoice(
        directions::TimetableChoice{candidate, finalPath, directions::sourceArea(folders), folders.source()});
    if (!loaded.timetable)
        return {failed(QStringLiteral("%1 is not a usable GTFS feed: %2")
                           .arg(named, printable(loaded.error.replace(candidate, named))),
                    tr("a fájl nem használható menetrend")),
            nullptr};
    auto const& t = *loaded.timetable;
    // Budapest's own source must serve the city; another city's feed or an operator's goes beside it.
    if (folders.isMainSource() && !servesBudapest(*t.timetable))
        return {failed(QStringLiteral("the feed serves no stop in Budapest; install another city's feed under a source "
                                      "of its own (--source NAME)"),
                    tr("a menetrend egyetlen budapesti megállót sem szolgál ki")),
            nullptr};
    if (!t.validFrom || !t.validTo)
        return {failed(QStringLiteral("the feed has no day of service"), tr("a menetrendben nincs közlekedési nap")),
            nullptr};
    auto const todayDate = directions::toServiceDate(today);
    UpdateResult r;
    if (*t.validTo < todayDate) {
        auto const why = QStringLiteral("the feed ended on %1, before today (%2)")
                             .arg(isoText(*t.validTo), today.toString(Qt::ISODate));
        if (mustReachToday)
            return {failed(why,
                        tr("a menetrend %1 napon lejárt")
                            .arg(directions::longDate(*t.validTo, QLocale(QLocale::Hungarian, QLocale::Hungary)))),
                nullptr};
        r.warning = why;
    }
    r.outcome = Outcome::Installed;
    return {r, std::move(loaded.timetable)};
}

// The checked feed is in place at `path`: its snapshot goes to the cache folder under the key of
// the file there (a rename changes the file's times), and the timetable is handed out.
UpdateResult putInPlace(Checked checked, QString const& path, directions::ProgramFolders const& folders)
{
    // One not written costs the next start a compile, nothing else.
    if (QString why; !directions::storeSnapshot(*checked.timetable, path, folders.snapshots(), &why))
        qCWarning(directions::snapshotLog, "timetable snapshot: %s", qUtf8Printable(why));
    checked.result.timetable = std::move(checked.timetable);
    return checked.result;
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

UpdateResult installCandidate(QString const& candidate, directions::ProgramFolders const& folders, QDate today,
    bool mustReachToday, QString const& named)
{
    auto const zip = folders.installedZip();
    // A server that ignores the conditional request may send the very same file again.
    if (sameBytes(candidate, zip)) {
        UpdateResult r;
        r.outcome = Outcome::Unchanged;
        return r;
    }
    auto checked = check(candidate, zip, folders, today, mustReachToday, named);
    if (checked.result.outcome != Outcome::Installed)
        return checked.result;
    if (QString error; !renameOver(candidate, zip, error))
        return failed(error, notPlaced());
    // The zip comes first; a folder installed before would only mislead whoever looks.
    QDir(folders.installedFolder()).removeRecursively();
    return putInPlace(std::move(checked), zip, folders);
}

namespace {

// A feed from elsewhere: the server's validators belonged to the file it replaced.
void recordLocalInstall(directions::ProgramFolders const& folders)
{
    auto r = CheckRecord::read(folders);
    r.url.clear();
    r.etag.clear();
    r.lastModified.clear();
    r.installed = QDateTime::currentDateTime();
    r.write(folders);
}

} // namespace

UpdateResult installLocal(QString const& source, directions::ProgramFolders const& folders, QDate today, bool force)
{
    auto const& folder = folders.data();
    QFileInfo const info(source);
    if (!info.exists())
        return failed(QStringLiteral("%1: no such file or folder").arg(source), tr("nincs ilyen fájl vagy mappa"));
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("%1: the folder cannot be made").arg(folder), tr("a mappa nem hozható létre"));
    if (info.isFile() && info.size() > directions::maxFeedBytes)
        return failed(QStringLiteral("%1 is larger than %2 MB").arg(source).arg(directions::maxFeedBytes >> 20),
            tr("a fájl nagyobb %1 MB-nál").arg(directions::maxFeedBytes >> 20));
    if (info.isFile()) {
        QTemporaryFile copy(folders.copyTemplate(true));
        QString error;
        if (!copy.open())
            return failed(QStringLiteral("%1: %2").arg(copy.fileTemplate(), copy.errorString()), notCopied());
        if (!copyFile(source, copy, error))
            return failed(error, notCopied());
        copy.close();
        // The very file asked for may be in place already: then nothing changes, its record neither.
        auto r = installCandidate(copy.fileName(), folders, today, !force, source);
        if (r.outcome == Outcome::Installed)
            recordLocalInstall(folders);
        return r;
    }

    // A folder: its text files are copied beside the installed one, checked, and swapped in.
    QTemporaryDir copy(folders.copyTemplate(false));
    if (!copy.isValid())
        return failed(QStringLiteral("%1: %2").arg(folder, copy.errorString()), notCopied());
    auto const files = QDir(source).entryInfoList({QStringLiteral("*.txt")}, QDir::Files);
    for (auto const& f : files) {
        QFile out(copy.filePath(f.fileName()));
        QString error;
        if (!out.open(QIODevice::WriteOnly))
            return failed(QStringLiteral("%1: %2").arg(out.fileName(), out.errorString()), notCopied());
        if (!copyFile(f.filePath(), out, error))
            return failed(error, notCopied());
    }
    auto const target = folders.installedFolder();
    auto checked = check(copy.path(), target, folders, today, !force, source);
    if (checked.result.outcome != Outcome::Installed)
        return checked.result;
    QTemporaryDir aside(folders.asideTemplate());
    auto const asideFeed = aside.filePath(QFileInfo(target).fileName());
    QString error;
    if (QFileInfo::exists(target) && !renameOver(target, asideFeed, error))
        return failed(error, notPlaced());
    if (!renameOver(copy.path(), target, error)) {
        renameOver(asideFeed, target, error);
        return failed(error, notPlaced());
    }
    copy.setAutoRemove(false);
    // The zip would be chosen before the folder.
    QFile::remove(folders.installedZip());
    recordLocalInstall(folders);
    return putInPlace(std::move(checked), target, folders);
}

bool removeInstalled(directions::ProgramFolders const& folders, QString* error)
{
    // Any other source's folder is its own, and goes whole.
    if (!folders.isMainSource()) {
        QDir dir(folders.data());
        if (dir.exists() && !dir.removeRecursively()) {
            if (error)
                *error = QStringLiteral("%1: not everything could be removed").arg(folders.data());
            return false;
        }
        return true;
    }
    bool ok = true;
    for (auto const& path : {folders.installedZip(), folders.checkRecord(), folders.areaFile()})
        if (QFileInfo::exists(path) && !QFile::remove(path))
            ok = false;
    if (QDir dir(folders.installedFolder()); dir.exists() && !dir.removeRecursively())
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("%1: not everything could be removed").arg(folders.data());
    return ok;
}

} // namespace trelvanto::keeper

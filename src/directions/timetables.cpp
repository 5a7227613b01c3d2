/*
 * Looks for GTFS feeds in a data folder and turns one of them into a timetable ready for
 * questions. `timetableChoices` lists the candidates, and `load` takes a single one through
 * reading, compiling and indexing, then fills in its name, validity and time zone.
 * `loadFirstTimetable` walks the list until a load succeeds and keeps the earlier errors as
 * warnings. Failures travel as text beside a null timetable, and standard exceptions thrown during
 * a load are turned into the same form.
 */
#include "directions/timetables.h"

#include "directions/validity.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/gtfs/source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>

namespace trelvanto::directions {

namespace {

QString fromStd(std::string const& s)
{
    return QString::fromStdString(s);
}

// A zone name that Qt does not know counts like a missing one, so the result falls back to the
// system's zone.
QTimeZone zoneOf(transit::Timetable const& tt)
{
    if (!tt.timezone().empty()) {
        QTimeZone zone(QByteArray::fromStdString(tt.timezone()));
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

} // namespace

QString programDataFolder()
{
    // Qt builds AppDataLocation from the application name, so the name is swapped for this one
    // query and then put back.
    auto const own = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvanto"));
    auto folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(own);
    return folder;
}

std::vector<TimetableChoice> timetableChoices(QString const& dataFolder)
{
    std::vector<TimetableChoice> out;
    // An empty path must not reach QDir, which would take it for the current directory.
    if (!dataFolder.isEmpty()) {
        QDir const dir(dataFolder);
        if (QFileInfo const zip(dir.filePath(QStringLiteral("gtfs.zip"))); zip.isFile())
            out.push_back({zip.filePath()});
        if (QFileInfo const folder(dir.filePath(QStringLiteral("gtfs"))); folder.isDir())
            out.push_back({folder.filePath()});
    }
    // The empty path stands for the built-in network, so the list always has at least one entry.
    out.push_back({});
    return out;
}

namespace {

struct Loaded {
    std::shared_ptr<LoadedTimetable> timetable;
    QString error;
};

Loaded load(TimetableChoice const& choice, LoadProgress const& progress, transit::TimetableOptions const& options)
{
    // The percentages are fixed marks at the start of each stage, not measured progress; a load
    // that fails never reports Done.
    auto const report = [&](LoadStage stage, int percent) {
        if (progress)
            progress(stage, percent);
    };
    try {
        report(LoadStage::Reading, 0);
        auto const source
            = choice.builtin() ? transit::builtinBudapestFeed() : transit::gtfs::openSource(choice.path.toStdString());
        if (auto const error = source->openError(); !error.empty())
            return {nullptr, fromStd(error)};
        auto read = transit::gtfs::readFeed(*source);
        if (read.error)
            return {nullptr, fromStd(read.error->text())};
        if (!read.feed)
            return {nullptr, QStringLiteral("%1: no feed").arg(fromStd(source->describe()))};

        report(LoadStage::Compiling, 50);
        auto loaded = std::make_shared<LoadedTimetable>();
        // The report moves into `loaded` before the build, which is handed that same object.
        loaded->report = std::move(read.report);
        loaded->timetable = transit::Timetable::build(std::move(*read.feed), options, loaded->report);
        if (!loaded->timetable)
            return {nullptr, QStringLiteral("%1: the feed could not be compiled").arg(fromStd(source->describe()))};

        report(LoadStage::Indexing, 90);
        auto const& tt = *loaded->timetable;
        loaded->places = std::make_unique<transit::PlaceFinder>(tt);
        loaded->builtin = choice.builtin();
        loaded->source = choice.builtin() ? fromStd(source->describe())
            : choice.name.isEmpty()       ? choice.path
                                          : choice.name;
        if (auto const& info = tt.feedInfo()) {
            loaded->feedName = fromStd(info->publisher);
            loaded->feedVersion = fromStd(info->version);
        }
        // Tested by emptiness rather than as an else branch, because a feed info may be present
        // with an empty publisher.
        if (loaded->feedName.isEmpty() && !tt.lines().empty())
            loaded->feedName = fromStd(tt.lines().front().agencyName);
        if (loaded->feedName.isEmpty())
            loaded->feedName = QFileInfo(choice.path).fileName();
        // Both dates are set together or not at all.
        if (auto const period = servicePeriod(tt)) {
            loaded->validFrom = period->first;
            loaded->validTo = period->last;
        }
        loaded->timeZone = zoneOf(tt);
        report(LoadStage::Done, 100);
        return {std::move(loaded), {}};
    } catch (std::exception const& e) {
        return {nullptr,
            QStringLiteral("%1: %2").arg(
                choice.builtin() ? QStringLiteral("built-in network") : choice.path, QString::fromUtf8(e.what()))};
    }
}

} // namespace

LoadOutcome loadTimetable(
    TimetableChoice const& choice, LoadProgress const& progress, transit::TimetableOptions const& options)
{
    auto loaded = load(choice, progress, options);
    return {std::move(loaded.timetable), std::move(loaded.error)};
}

// Progress starts again at Reading for each choice. With a broken gtfs.zip and a good gtfs folder,
// the folder's timetable is returned with one warning.
LoadOutcome loadFirstTimetable(QString const& dataFolder, LoadProgress const& progress)
{
    QStringList warnings;
    for (auto const& choice : timetableChoices(dataFolder)) {
        auto loaded = load(choice, progress, {});
        if (loaded.timetable) {
            loaded.timetable->warnings = warnings;
            return {std::move(loaded.timetable), {}};
        }
        warnings << loaded.error;
    }
    // Reached only when the built-in network failed too; the errors stand one per line, in the
    // order tried.
    return {nullptr, warnings.join(QLatin1Char('\n'))};
}

} // namespace trelvanto::directions

#include "directions/timetableloading.h"

#include "directions/servicedays.h"
#include "directions/timetablechoices.h"
#include "directions/validity.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/gtfs/source.h"
#include "transit/snapshot/snapshot_cache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <exception>

namespace trelvanto::directions {

Q_LOGGING_CATEGORY(snapshotLog, "trelvanto.snapshot")

namespace {

QString fromStd(std::string const& s)
{
    return QString::fromStdString(s);
}

QTimeZone zoneOf(transit::Timetable const& tt)
{
    if (!tt.timezone().empty()) {
        QTimeZone zone(QByteArray::fromStdString(tt.timezone()));
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

QString tooLarge(QString const& path)
{
    // Not even its snapshot key is taken: that would read it whole.
    if (QFileInfo const file(path); file.isFile() && file.size() > maxFeedBytes)
        return QCoreApplication::translate("trelvanto::directions",
            "%1: a fájl %2 MB, nagyobb a menetrendnek megengedett %3 MB-nál, ezért nem olvastam be.")
            .arg(path)
            .arg(file.size() >> 20)
            .arg(maxFeedBytes >> 20);
    return {};
}

// The feeds of a network, each by its source's name, a name taken already getting a number.
std::vector<transit::FeedSpec> feedSpecs(std::vector<TimetableChoice> const& choices)
{
    std::vector<transit::FeedSpec> out;
    QStringList names;
    for (auto const& c : choices) {
        auto const base = !c.feed.isEmpty() ? c.feed
            : c.builtin()                   ? QString::fromLatin1(transit::builtinFeedName)
                                            : sourceName(c.path);
        auto name = base;
        for (int n = 2; names.contains(name); ++n)
            name = QStringLiteral("%1-%2").arg(base).arg(n);
        names << name;
        out.push_back({c.path.toStdString(), name.toStdString(), c.area.toStdString()});
    }
    return out;
}

// The offset from UTC at noon of a service day in a zone of the time zone database.
std::optional<std::int32_t> utcOffset(std::string const& zone, transit::ServiceDate date)
{
    QTimeZone const z(QByteArray::fromStdString(zone));
    if (!z.isValid())
        return std::nullopt;
    return z.offsetFromUtc(QDateTime(toQDate(date), QTime(12, 0), z));
}

// One choice, or several users' feeds as one network, each feed read in its own zone.
LoadOutcome load(std::vector<TimetableChoice> const& choices, LoadProgress const& progress,
    transit::TimetableOptions options, QString const& snapshots)
{
    options.utcOffset = utcOffset;
    auto const& choice = choices.front();
    bool const network = choices.size() > 1 || !choice.area.isEmpty();
    // Each step and percent once: reading a large feed tells its progress many times over.
    std::optional<std::pair<LoadStage, int>> told;
    auto const report = [&](LoadStage stage, int percent) {
        if (progress && told != std::pair(stage, percent))
            progress(stage, percent);
        told = std::pair(stage, percent);
    };
    for (auto const& c : choices)
        if (auto const why = tooLarge(c.path); !why.isEmpty())
            return {nullptr, why};
    if (std::count_if(choices.begin(), choices.end(), [](auto const& c) { return c.builtin(); }) > 1)
        return {nullptr, QStringLiteral("the built-in network is given more than once")};
    try {
        report(LoadStage::Reading, 0);
        // Reading the text takes most of a load: it moves the notice from 0 to 70%.
        auto const step = [&](transit::LoadStep s, double done) {
            switch (s) {
            case transit::LoadStep::Reading:
                return report(LoadStage::Reading, static_cast<int>(70 * std::clamp(done, 0.0, 1.0)));
            case transit::LoadStep::Compiling:
                return report(LoadStage::Compiling, 70);
            case transit::LoadStep::Indexing:
                return report(LoadStage::Indexing, 90);
            }
        };
        // A user's feed goes through its compiled snapshot in the cache folder; the built-in network
        // is small and laid around the date, so it is always compiled.
        auto const builtin = choice.builtin() && !network
            ? transit::builtinBudapestFeed(options.today.value_or(transit::today()))
            : nullptr;
        auto feed = builtin ? transit::compileFeed(*builtin, options, step)
            : network       ? transit::loadFeeds(feedSpecs(choices), options, snapshots.toStdString(), step)
                            : transit::loadFeed(choice.path.toStdString(), options, snapshots.toStdString(), step);
        if (!feed.ok())
            return {nullptr, fromStd(feed.error)};
        // A snapshot that could not be written costs the next start time, nothing else.
        if (!feed.snapshotNote.empty())
            qCWarning(snapshotLog, "timetable snapshot: %s", feed.snapshotNote.c_str());
        auto loaded = std::make_shared<LoadedTimetable>();
        loaded->report = std::move(feed.feed.report);
        loaded->timetable = std::move(feed.feed.timetable);
        loaded->places = std::move(feed.feed.places);
        auto const& tt = *loaded->timetable;
        loaded->builtin = builtin != nullptr;
        loaded->source = builtin ? fromStd(builtin->describe()) : choice.name.isEmpty() ? choice.path : choice.name;
        if (auto const& info = tt.feedInfo()) {
            loaded->feedName = fromStd(info->publisher);
            loaded->feedVersion = fromStd(info->version);
        }
        if (loaded->feedName.isEmpty() && !tt.lines().empty())
            loaded->feedName = fromStd(tt.lines().front().agencyName);
        if (loaded->feedName.isEmpty())
            loaded->feedName = QFileInfo(choice.path).fileName();
        if (auto const period = servicePeriod(tt)) {
            loaded->validFrom = period->first;
            loaded->validTo = period->last;
        }
        loaded->timeZone = zoneOf(tt);
        if (network) {
            QStringList names;
            for (auto const& f : tt.feeds())
                names << fromStd(f.name);
            if (choices.size() > 1)
                loaded->feedName = names.join(QStringLiteral(", "));
            auto const builtinAt
                = std::find_if(choices.begin(), choices.end(), [](auto const& c) { return c.builtin(); });
            if (builtinAt != choices.end())
                loaded->builtinFeed = static_cast<int>(builtinAt - choices.begin());
            for (auto const& c : choices)
                loaded->feedSources << (!c.name.isEmpty() ? c.name
                        : c.builtin()                     ? QStringLiteral("the built-in network")
                                                          : c.path);
            loaded->source = loaded->feedSources.join(QStringLiteral(", "));
            for (std::uint32_t k = 0; k < tt.feeds().size(); ++k)
                loaded->feedPeriods.push_back(servicePeriod(tt, k));
        }
        report(LoadStage::Done, 100);
        return {std::move(loaded), {}};
    } catch (std::exception const& e) {
        return {nullptr,
            QStringLiteral("%1: %2").arg(
                choice.builtin() ? QStringLiteral("built-in network") : choice.path, QString::fromUtf8(e.what()))};
    }
}

} // namespace

LoadOutcome loadChoice(TimetableChoice const& choice, LoadProgress const& progress,
    transit::TimetableOptions const& options, QString const& snapshots)
{
    return load({choice}, progress, options, snapshots);
}

QString sourceName(QString const& path)
{
    return QFileInfo(path).completeBaseName();
}

LoadOutcome loadNetwork(
    std::vector<TimetableChoice> const& choices, transit::TimetableOptions const& options, QString const& snapshots)
{
    if (choices.empty())
        return {nullptr, QStringLiteral("no feed to load")};
    return load(choices, {}, options, snapshots);
}

namespace {

// The feed of the set that an error of loading it names: by its name, as the network's messages
// begin, or by its path. None: the error is of the set as a whole.
std::optional<std::size_t> blamed(QString const& error, std::vector<TimetableChoice> const& set)
{
    for (std::size_t k = 0; k < set.size(); ++k)
        if (error.startsWith(set[k].feed + QLatin1String(": ")) || (!set[k].builtin() && error.contains(set[k].path)))
            return k;
    return std::nullopt;
}

} // namespace

LoadOutcome loadInstalled(
    ProgramFolders const& folders, LoadProgress const& progress, transit::TimetableOptions const& options)
{
    QStringList warnings;
    auto others = otherSourceFeeds(folders);
    for (auto main : timetableChoices(folders)) {
        main.feed = QString::fromLatin1(ProgramFolders::mainSource);
        bool alone = others.empty();
        while (true) {
            std::vector<TimetableChoice> set{main};
            if (!alone)
                set.insert(set.end(), others.begin(), others.end());
            auto loaded = load(set, progress, options, folders.snapshots());
            if (loaded.timetable) {
                loaded.timetable->warnings = warnings;
                return {std::move(loaded.timetable), {}};
            }
            warnings << loaded.error;
            auto const k = blamed(loaded.error, set);
            if (k && *k > 0) {
                // Another source's feed: left out, here and with the main source's next choice.
                others.erase(others.begin() + static_cast<std::ptrdiff_t>(*k - 1));
                alone = others.empty();
            } else if (!k && !alone) {
                alone = true; // the feeds would not compile together: the main source plans alone
            } else {
                break; // the main source's choice: its next one
            }
        }
    }
    return {nullptr, warnings.join(QLatin1Char('\n'))};
}

bool storeSnapshot(LoadedTimetable& timetable, QString const& feed, QString const& snapshots, QString* error)
{
    if (snapshots.isEmpty() || !timetable.timetable || !timetable.places)
        return true;
    // The snapshot is written from the parts the timetable owns; they are lent and given back.
    transit::CompiledFeed compiled{
        std::move(timetable.timetable), std::move(timetable.places), std::move(timetable.report)};
    std::string why;
    bool const written = transit::storeSnapshot(feed.toStdString(), {}, snapshots.toStdString(), compiled, why);
    timetable.timetable = std::move(compiled.timetable);
    timetable.places = std::move(compiled.places);
    timetable.report = std::move(compiled.report);
    if (!written && error)
        *error = fromStd(why);
    return written;
}

} // namespace trelvanto::directions

/*
 * Merges a fixed table of known feeds with the sources found under a root folder. allSources
 * gathers the names and builds each entry through sourceNamed. A Source holds no copy of its check
 * record: address() and inUse() read it anew on each call.
 */
#include "keeper/sources.h"

#include "keeper/checkrecord.h"

namespace trelvanto::keeper {

namespace {

struct Known {
    char const* name;
    char const* url;
    bool signIn;
};

// BKK's feed holds the HÉV lines too; MÁV's trains are published behind HTTP Basic authentication.
constexpr Known known[] = {
    {directions::ProgramFolders::mainSource, officialTimetableUrl, false},
    {"volanbusz", "https://gtfs.kti.hu/public-gtfs/volanbusz_gtfs.zip", false},
    {"mav", "https://www.mavcsoport.hu/gtfs/gtfsMavMenetrend.zip", true},
};

} // namespace

QUrl Source::address() const
{
    // A recorded address wins over the table's.
    auto const recorded = CheckRecord::read(folders).url;
    return recorded.isEmpty() ? officialUrl : QUrl(recorded);
}

bool Source::inUse() const
{
    return folders.isMainSource() || !CheckRecord::read(folders).url.isEmpty();
}

std::optional<Source> sourceNamed(directions::ProgramFolders const& root, QString const& name)
{
    if (!directions::ProgramFolders::isSourceName(name))
        return std::nullopt;
    Source out{name, root.forSource(name), {}, false};
    // A name outside the table keeps an empty officialUrl and signIn false.
    for (auto const& k : known)
        if (name == QLatin1String(k.name)) {
            out.officialUrl = QUrl(QString::fromLatin1(k.url));
            out.signIn = k.signIn;
        }
    return out;
}

std::vector<Source> allSources(directions::ProgramFolders const& root)
{
    std::vector<Source> out;
    QStringList names;
    for (auto const& k : known)
        names << QString::fromLatin1(k.name);
    // With others {mav, pecs}, only pecs is added, since mav is already listed from the table.
    for (auto const& other : root.otherSources())
        if (!names.contains(other))
            names << other;
    // The dereference relies on every gathered name passing isSourceName.
    for (auto const& name : names)
        out.push_back(*sourceNamed(root, name));
    return out;
}

} // namespace trelvanto::keeper

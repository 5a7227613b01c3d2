/*
 * Builds the program's paths and file name patterns by joining names to a data folder and a cache
 * folder. A returned path need not exist: only otherSources reads the disk. An empty base folder
 * comes out as an empty path. The templates and the patterns that find their leftovers have to
 * change together.
 */
#include "directions/programfolders.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace trelvanto::directions {

namespace {

QString const programName = QStringLiteral("Trelvanto");

// QDir takes an empty folder as the working directory, so without this check an unset base would
// give a relative path such as gtfs.zip there.
QString in(QString const& folder, QString const& name)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

QString under(QStandardPaths::StandardLocation location)
{
    auto const base = QStandardPaths::writableLocation(location);
    return base.isEmpty() ? QString() : QDir(base).filePath(programName);
}

} // namespace

ProgramFolders::ProgramFolders(QString data, QString cache) : data_(std::move(data)), cache_(std::move(cache)) {}

ProgramFolders ProgramFolders::standard()
{
    // What AppDataLocation and CacheLocation name for the program, which sets no organisation: the
    // same for every tool, whatever its own name.
    return {under(QStandardPaths::GenericDataLocation), under(QStandardPaths::GenericCacheLocation)};
}

// Only the data folder changes: from /d the name abc gives /d/sources/abc. Call it on the main
// source's folders, as another name asked of the result would nest sources once more. The name is
// used as given, without a check by isSourceName.
ProgramFolders ProgramFolders::forSource(QString const& name) const
{
    if (name == QLatin1String(mainSource))
        return *this;
    ProgramFolders out(in(in(data_, QStringLiteral("sources")), name), cache_);
    out.source_ = name;
    return out;
}

bool ProgramFolders::isSourceName(QString const& name)
{
    static QRegularExpression const pattern(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,39}$"));
    return pattern.match(name).hasMatch();
}

QStringList ProgramFolders::otherSources() const
{
    // Given an empty path, QDir would list the working directory.
    if (data_.isEmpty())
        return {};
    QStringList out;
    // A folder sources/bkk is passed over, because forSource answers that name with the folders it
    // is called on.
    for (auto const& name :
        QDir(in(data_, QStringLiteral("sources"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (isSourceName(name) && name != QLatin1String(mainSource))
            out << name;
    return out;
}

QString ProgramFolders::installedZip() const
{
    return in(data_, QStringLiteral("gtfs.zip"));
}

QString ProgramFolders::installedFolder() const
{
    return in(data_, QStringLiteral("gtfs"));
}

QString ProgramFolders::checkRecord() const
{
    return in(data_, QStringLiteral("timetable.json"));
}

QString ProgramFolders::areaFile() const
{
    return in(data_, QStringLiteral("area.txt"));
}

QString ProgramFolders::tileCache() const
{
    return in(cache_, QStringLiteral("tiles"));
}

QString ProgramFolders::downloadTemplate() const
{
    return in(data_, QStringLiteral(".download-XXXXXX.zip"));
}

QString ProgramFolders::copyTemplate(bool zip) const
{
    return in(data_, zip ? QStringLiteral(".install-XXXXXX.zip") : QStringLiteral(".install-XXXXXX"));
}

QString ProgramFolders::asideTemplate() const
{
    return in(data_, QStringLiteral(".old-XXXXXX"));
}

QStringList ProgramFolders::downloadPatterns()
{
    return {QStringLiteral(".download-*.zip")};
}

QStringList ProgramFolders::asidePatterns()
{
    return {QStringLiteral(".old-*")};
}

// One pattern finds both forms of copyTemplate, the zip and the folder.
QStringList ProgramFolders::copyPatterns()
{
    return {QStringLiteral(".install-*")};
}

QString ProgramFolders::recordWritePattern()
{
    return QStringLiteral("timetable.json.new-*");
}

} // namespace trelvanto::directions

#pragma once

#include <QString>
#include <QStringList>

namespace trelvanto::directions {

// Where the program keeps its timetable and its caches, and the name of every file and folder in
// them. The program names the data and cache folders once at start (standard()); tests and tools
// may name folders of their own. Default-made, it names none: only the built-in network is used and
// nothing is kept.
class ProgramFolders {
public:
    ProgramFolders() = default;
    ProgramFolders(QString data, QString cache);

    // The program's own: the "Trelvanto" folders of the user's data and cache locations
    // (XDG_DATA_HOME and XDG_CACHE_HOME move them), whichever program asks.
    static ProgramFolders standard();

    [[nodiscard]] QString const& data() const { return data_; }
    [[nodiscard]] QString const& cache() const { return cache_; }

    // The timetable of Budapest: the source whose feed the built-in network stands in for when none
    // is installed. It keeps the data folder itself, where the program has always kept its feed.
    static constexpr char mainSource[] = "bkk";
    // Every other source (another operator, another city) keeps its own feed, record and leftovers
    // in a folder of its own, sources/NAME; the cache folder is shared. A name is a folder's: 1 to
    // 40 small letters, digits, '-' and '_', starting with a letter or digit.
    [[nodiscard]] ProgramFolders forSource(QString const& name) const;
    // The source whose feed these folders keep: the main one unless made by forSource.
    [[nodiscard]] QString const& source() const { return source_; }
    [[nodiscard]] bool isMainSource() const { return source_ == QLatin1String(mainSource); }
    static bool isSourceName(QString const& name);
    // The sources other than the main one that have a folder, by name.
    [[nodiscard]] QStringList otherSources() const;

    // In the data folder: the installed feed (a zip, or a folder of text files) and the keeper's
    // record of where it came from.
    [[nodiscard]] QString installedZip() const;
    [[nodiscard]] QString installedFolder() const;
    [[nodiscard]] QString checkRecord() const;
    // The settlement the feed's stop names leave out, as given when it was installed (a line of text).
    [[nodiscard]] QString areaFile() const;

    // What an install or an update puts beside them while it runs, as templates of QTemporaryFile and
    // QTemporaryDir: a download, a copy of a local feed (a zip or a folder), and the folder that the
    // feed folder in use is moved into while the new one goes in (its feed is aside/<installed name>).
    [[nodiscard]] QString downloadTemplate() const;
    [[nodiscard]] QString copyTemplate(bool zip) const;
    [[nodiscard]] QString asideTemplate() const;
    // The names that find these in the data folder again, after a crash.
    static QStringList downloadPatterns();
    static QStringList asidePatterns();
    static QStringList copyPatterns();
    static QString recordWritePattern();

    // In the cache folder: the compiled snapshots of the user's feeds, and the map's tiles. Empty:
    // none are kept (the tiles stay in memory).
    [[nodiscard]] QString snapshots() const { return cache_; }
    [[nodiscard]] QString tileCache() const;

private:
    QString data_, cache_;
    QString source_ = QString::fromLatin1(mainSource);
};

} // namespace trelvanto::directions

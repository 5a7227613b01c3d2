#pragma once

#include "directions/programfolders.h"

#include <QString>
#include <QUrl>

#include <optional>

#include <vector>

namespace trelvanto::keeper {

// A timetable that the keeper keeps: its own folders (feed, check record, leftovers) and where its
// feed comes from.
struct Source {
    QString name;
    directions::ProgramFolders folders;
    QUrl officialUrl;    // the operator's published address; empty for a source added by name
    bool signIn = false; // the operator asks for the user's credentials, and the source is off without them

    // The address a check asks: where the installed feed came from, else the official one; empty
    // when there is neither (a feed installed from a file under a name of its own).
    [[nodiscard]] QUrl address() const;
    // Kept current: the main source always (its official feed replaces the built-in network), any
    // other once its feed was installed from an address. An operator's source is taken up by
    // asking for it by name once; nothing is downloaded that the user did not ask for.
    [[nodiscard]] bool inUse() const;
};

// The source of that name: one the program knows (bkk, volanbusz, mav), or one added by name.
// nullopt for a name that cannot name a source's folder.
std::optional<Source> sourceNamed(directions::ProgramFolders const& root, QString const& name);

// The sources the program knows, then those added by name, in name order.
std::vector<Source> allSources(directions::ProgramFolders const& root);

} // namespace trelvanto::keeper

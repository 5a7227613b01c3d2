#pragma once

#include <QString>

class QTranslator;

namespace trelvanto::app {

// Qt's own texts (the file dialog, the overwrite question, the standard buttons) in Hungarian, as
// the rest of the program: installs qtbase_hu from the folder, by default the system's Qt
// translations. Returns the translator, owned by the application, or nullptr when the file is
// missing or unreadable; the texts then stay English and nothing else changes.
QTranslator* InstallQtTranslation(QString const& folder = {});

} // namespace trelvanto::app

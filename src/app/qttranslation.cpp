/*
 * Loads the Hungarian qtbase catalogue into a translator parented to the application object and
 * installs it, so a QCoreApplication must exist before the call; a failed load or a failed install
 * deletes the translator again.
 */
#include "app/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace trelvanto::app {

QTranslator* InstallQtTranslation(QString const& folder)
{
    QString const from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(
            QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"), from)
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace trelvanto::app

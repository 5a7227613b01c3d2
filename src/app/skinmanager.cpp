/*
 * Replaces the application-wide style sheet with one from a fixed table of embedded skins, looked
 * up by exact name, and records the name only after its resource has been opened. The section
 * helpers store a dynamic property on a widget for the sheet's selectors to match.
 */
#include "app/skinmanager.h"

#include <QApplication>
#include <QFile>
#include <QVariant>
#include <QWidget>

namespace trelvanto::app {

namespace {
constexpr char kSectionProperty[] = "skinSection";

struct InternalSkin {
    char const* name;
    char const* resource;
};
constexpr InternalSkin kInternalSkins[] = {
    {"Vienna (internal)", ":/skins/vienna.qss"},
};
} // namespace

SkinManager::SkinManager(QObject* parent) : QObject(parent) {}

QStringList SkinManager::internalSkins()
{
    QStringList names;
    for (InternalSkin const& skin : kInternalSkins)
        names << QString::fromLatin1(skin.name);
    return names;
}

bool SkinManager::setSkinName(QString const& name)
{
    for (InternalSkin const& skin : kInternalSkins) {
        if (name != QLatin1String(skin.name))
            continue;
        QFile file(QString::fromLatin1(skin.resource));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
        skinName_ = name;
        return true;
    }
    return false;
}

void SkinManager::setSkinSection(QWidget* widget, QString const& section)
{
    // Set this before the widget is first styled: Qt does not evaluate property selectors again by
    // itself when the property changes later.
    widget->setProperty(kSectionProperty, section);
}

QString SkinManager::skinSection(QWidget const* widget)
{
    return widget->property(kSectionProperty).toString();
}

} // namespace trelvanto::app

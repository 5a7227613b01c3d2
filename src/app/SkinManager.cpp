/*
 * Applies a built-in style sheet to the whole application by name, and tags widgets with a section
 * text kept as a dynamic property. The name list and the lookup walk the same constant table, so
 * both follow a new entry there.
 */
#include "app/SkinManager.h"

#include <QApplication>
#include <QFile>
#include <QVariant>
#include <QWidget>

namespace {
constexpr char kSectionProperty[] = "skinSection";

struct InternalSkin {
  const char* name;
  const char* resource;
};
constexpr InternalSkin kInternalSkins[] = {
    {"Vienna (internal)", ":/skins/vienna.qss"},
};
}  // namespace

SkinManager::SkinManager(QObject* parent) : QObject(parent) {}

QStringList SkinManager::internalSkins() {
  QStringList names;
  for (const InternalSkin& skin : kInternalSkins) names << QString::fromLatin1(skin.name);
  return names;
}

// The name is recorded only once the sheet has been read and applied; an unknown name or a failed
// open leaves the previous skin and m_skinName untouched.
bool SkinManager::setSkinName(const QString& name) {
  for (const InternalSkin& skin : kInternalSkins) {
    if (name != QLatin1String(skin.name)) continue;
    QFile file(QString::fromLatin1(skin.resource));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    m_skinName = name;
    return true;
  }
  return false;
}

void SkinManager::setSkinSection(QWidget* widget, const QString& section) {
  widget->setProperty(kSectionProperty, section);
}

QString SkinManager::skinSection(const QWidget* widget) {
  return widget->property(kSectionProperty).toString();
}

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace trelvanto::app {

// Gives every window of the program its look: an application style sheet carried inside the
// program. Controls choose their part of the skin through a skin section, a widget property that
// the style sheet selects on (e.g. QPushButton[skinSection="BUTTON"]).
class SkinManager : public QObject {
    Q_OBJECT

public:
    explicit SkinManager(QObject* parent = nullptr);

    // The skins that the program carries.
    static QStringList internalSkins();

    // Applies the named internal skin to the whole application. An unknown name, or a skin that
    // cannot be read, leaves the current look and returns false.
    bool setSkinName(QString const& name);
    QString skinName() const { return skinName_; }

    static void setSkinSection(QWidget* widget, QString const& section);
    static QString skinSection(QWidget const* widget);

private:
    QString skinName_;
};

} // namespace trelvanto::app

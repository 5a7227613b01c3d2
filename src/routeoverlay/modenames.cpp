/*
 * Turns a transport mode into the Hungarian word that journey texts put after a line's name,
 * looked up through Qt's translation under the same context as those texts.
 */
#include "routeoverlay/modenames.h"

#include <QCoreApplication>

namespace trelvanto::routeoverlay {

namespace {

QString tr(char const* text)
{
    return QCoreApplication::translate("DirectionComponent", text);
}

} // namespace

QString modeNameHu(transit::Mode mode)
{
    using transit::Mode;
    switch (mode) {
    case Mode::Tram:
        return tr("villamos");
    case Mode::Metro:
        return tr("metró");
    case Mode::Rail:
        return tr("vonat");
    case Mode::SuburbanRail:
        return tr("HÉV");
    case Mode::Coach:
        return tr("távolsági busz");
    case Mode::Bus:
        return tr("busz");
    case Mode::Trolleybus:
        return tr("trolibusz");
    case Mode::Ferry:
        return tr("hajó");
    case Mode::CableTram:
        return tr("kötélvasút");
    case Mode::AerialLift:
        return tr("libegő");
    case Mode::Funicular:
        return tr("sikló");
    case Mode::Monorail:
        return tr("egysínű vasút");
    // An empty result lets legText keep the line's name alone, with no stray space after it.
    case Mode::Other:
        break;
    }
    return {};
}

} // namespace trelvanto::routeoverlay

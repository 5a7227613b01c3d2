/*
 * Keeps an indexed list of markers and mirrors it on a map; each refresh takes the shown markers
 * off and adds the whole list again. Changes to the list pass through changed(), which refreshes
 * at once unless AutoUpdate is off or an update bracket is open. shown_ holds the map's ids in
 * list order, which lets the map's signals be passed on with an index.
 */
#include "mapview/markers.h"

#include "mapview/mapcomponent.h"

#include <algorithm>

namespace trelvanto::mapview {

void MarkerCollection::EndUpdate()
{
    if (depth_ == 0)
        return;
    // Brackets nest: only the outermost end refreshes, even if nothing was changed.
    if (--depth_ == 0 && owner_.AutoUpdate)
        owner_.ShowElements();
}

MarkerComponent::MarkerComponent(MapComponent* map, QObject* parent) : QObject(parent), map_(map)
{
    if (!map_)
        return;
    // An id that is not in shown_ gives -1 and is not passed on.
    connect(map_, &MapComponent::MarkerClick, this, [this](MarkerId id) {
        if (int const i = indexOf(id); i >= 0)
            emit Click(i);
    });
    connect(map_, &MapComponent::InfoWindowCloseClick, this, [this](MarkerId id) {
        if (int const i = indexOf(id); i >= 0)
            emit CloseClick(i);
    });
}

MarkerComponent::~MarkerComponent()
{
    takeOffMap();
}

int MarkerComponent::Add(TLatLng position, QString const& infoText, MarkerOptions const& options)
{
    items_.push_back({position, options, infoText});
    changed();
    return Count() - 1;
}

void MarkerComponent::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    changed();
}

void MarkerComponent::Clear()
{
    items_.clear();
    changed();
}

void MarkerComponent::changed()
{
    if (AutoUpdate && !visualObjects_.IsUpdating())
        ShowElements();
}

void MarkerComponent::takeOffMap()
{
    if (map_)
        for (MarkerId id : shown_)
            map_->RemoveMarker(id);
    shown_.clear();
}

void MarkerComponent::ShowElements()
{
    // Must come first, as it needs the old ids; every refresh hands out new ones.
    takeOffMap();
    if (!map_)
        return;
    for (auto const& item : items_)
        shown_.push_back(map_->AddMarker(item.Position, item.Options, item.InfoText));
    emit ElementsShown();
}

int MarkerComponent::indexOf(MarkerId id) const
{
    auto const it = std::find(shown_.begin(), shown_.end(), id);
    return it == shown_.end() ? -1 : int(it - shown_.begin());
}

} // namespace trelvanto::mapview

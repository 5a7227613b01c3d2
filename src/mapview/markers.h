#pragma once

#include "mapview/latlng.h"
#include "mapview/overlays.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace trelvanto::mapview {

class MapComponent;
class MarkerComponent;

// The begin/end-update bracket of a marker component: while it is open, changes are not shown.
class MarkerCollection {
public:
    void BeginUpdate() { ++depth_; }
    void EndUpdate();
    bool IsUpdating() const { return depth_ > 0; }

private:
    friend class MarkerComponent;
    explicit MarkerCollection(MarkerComponent& owner) : owner_(owner) {}
    MarkerComponent& owner_;
    int depth_ = 0;
};

struct MarkerItem {
    TLatLng Position;
    MarkerOptions Options;
    QString InfoText; // shown in the info window on a click; empty: no info window
};

// A list of markers on one map, addressed by index.
class MarkerComponent : public QObject {
    Q_OBJECT
public:
    explicit MarkerComponent(MapComponent* map, QObject* parent = nullptr);
    ~MarkerComponent() override;

    // With AutoUpdate on, every change outside an update bracket is shown on the map at once.
    bool AutoUpdate = true;

    int Count() const { return int(items_.size()); }
    int Add(TLatLng position, QString const& infoText = {}, MarkerOptions const& options = {});
    // An index out of range is ignored.
    void Delete(int index);
    void Clear();
    MarkerCollection& VisualObjects() { return visualObjects_; }
    // Puts the markers on the map as they stand now.
    void ShowElements();

signals:
    void Click(int index);
    void CloseClick(int index);
    // The markers have been put on the map afresh; an update bracket makes one of many changes.
    void ElementsShown();

private:
    void changed();
    void takeOffMap();
    int indexOf(MarkerId id) const;

    QPointer<MapComponent> map_;
    std::vector<MarkerItem> items_;
    std::vector<MarkerId> shown_; // parallel to items_ once shown
    MarkerCollection visualObjects_{*this};
};

} // namespace trelvanto::mapview

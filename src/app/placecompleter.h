#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/places/places.h"
#include "transit/timetable/timetable.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QKeyEvent;
class QListWidget;

namespace trelvanto::directions {
struct LoadedTimetable;
}

namespace trelvanto::app {

// Suggestions while a place is typed into an editable combo box: from the second letter on, the
// first eight places that the finder ranks for the text, each with what serves it, and two of one
// name each with the stop of another name nearest to it. Down and Up
// move in the list, Enter or a click takes the place, Esc closes the list; Tab or a click
// elsewhere closes it and does what it does. The box's own completion from its address list
// stays as it is.
class PlaceCompleter : public QObject {
    Q_OBJECT

public:
    using TimetableSource = std::function<std::shared_ptr<trelvanto::directions::LoadedTimetable const>()>;
    static constexpr int maxSuggestions = 8;
    static constexpr int minLetters = 2;

    PlaceCompleter(QComboBox* box, TimetableSource timetable);
    ~PlaceCompleter() override;

    // The place taken from the list, while the box still shows its name and the timetable is the
    // one it came from: plans from exactly that place, not another of the same name.
    [[nodiscard]] std::optional<std::uint32_t> pickedPlace() const;
    [[nodiscard]] QListWidget* popup() const { return popup_; }
    // Another timetable is in use: the list of the box being typed in follows it.
    void timetableChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEdited(QString const& text);
    void take(int row);
    void place();
    void hide();
    bool key(QKeyEvent* key);

    QPointer<QComboBox> box_;
    TimetableSource timetable_;
    QListWidget* popup_ = nullptr;
    std::shared_ptr<trelvanto::directions::LoadedTimetable const> listed_; // whose places the list shows
    std::weak_ptr<trelvanto::directions::LoadedTimetable const> pickedFrom_;
    std::optional<std::uint32_t> picked_;
    QString pickedName_;
};

// What serves a place, in a few words: "M2, 16, 105", or "villamos 4, 6" when one kind of vehicle
// does. Empty when nothing does.
QString servingHint(trelvanto::transit::Timetable const& tt, trelvanto::transit::Place const& place);

} // namespace trelvanto::app

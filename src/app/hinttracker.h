#pragma once
// Control hints: each control may carry a hint "short|long". The short part would be a tooltip
// and is left empty throughout the program, so hints never turn into Qt tooltips; the long part
// is shown in the main window's status bar while the pointer is over the control.

#include <QObject>
#include <QString>

class QWidget;

namespace trelvanto::app {

// The text behind the first "|", or the whole hint when it has none.
QString GetLongHint(QString const& hint);

void SetHint(QWidget* widget, QString const& hint);
QString Hint(QWidget const* widget);

// The hint of `widget`, or of its nearest parent in the same window that has one; empty when
// none has.
QString HintFor(QWidget const* widget);

// Follows the pointer over every window of the application and keeps the application's current
// hint: the long hint of the control under the pointer. Disabled controls count too, which is why
// this looks the control up itself instead of waiting for events that disabled controls never
// get. Signals only when the text changes.
class HintTracker : public QObject {
    Q_OBJECT

public:
    explicit HintTracker(QObject* parent = nullptr);
    ~HintTracker() override;

    QString hint() const { return hint_; }

signals:
    void hintChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pointerAt(QWidget* receiver, QPointF const& position);
    void setHint(QString const& hint);

    QString hint_;
};

} // namespace trelvanto::app

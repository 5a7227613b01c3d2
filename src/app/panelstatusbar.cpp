#include "app/panelstatusbar.h"

#include <QLabel>
#include <QResizeEvent>

namespace trelvanto::app {

// Panels keep their widths whatever the window's width: on a narrow window the last ones are cut
// off at the right edge rather than squeezed, so they are placed by hand instead of by a layout.
PanelStatusBar::PanelStatusBar(QWidget* parent) : QFrame(parent) {}

int PanelStatusBar::addPanel(int width, Qt::Alignment alignment, QString const& accessibleName)
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("SB1Panel%1").arg(panels_.size()));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The skin's rule for the panels would otherwise give them the application's default font
    // instead of the window's, and a zoom text would no longer fit its 60 pixels.
    label->setFont(font());
    // Hints and positions are data, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(accessibleName);
    int const left = panels_.isEmpty() ? 0 : panels_.last()->geometry().right() + 1;
    label->setGeometry(left, 0, width, height());
    label->show();
    panels_.append(label);
    alignments_.append(alignment);
    return static_cast<int>(panels_.size()) - 1;
}

QLabel* PanelStatusBar::panel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index] : nullptr;
}

QString PanelStatusBar::panelText(int index) const
{
    QLabel const* label = panel(index);
    return label ? label->text() : QString();
}

// The accessible name says which panel it is; screen readers find what it shows in the
// description, since a label with a name of its own does not offer its text.
// A text wider than its panel starts at the left edge, so that its beginning ("Lat: ") stays
// readable instead of being cut on both sides.
void PanelStatusBar::setPanelText(int index, QString const& text)
{
    if (QLabel* label = panel(index)) {
        bool const fits = label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
        label->setAlignment((fits ? alignments_[index] : Qt::AlignLeft) | Qt::AlignVCenter);
        label->setText(text);
        label->setAccessibleDescription(text);
    }
}

void PanelStatusBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        for (QLabel* label : panels_)
            label->setFont(font());
}

void PanelStatusBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    for (QLabel* label : panels_)
        label->resize(label->width(), height());
}

} // namespace trelvanto::app

#pragma once

#include <QFrame>
#include <QList>

class QLabel;

namespace trelvanto::app {

// A status bar of fixed-width text panels addressed by index, the panels side by side from the
// left; whatever room is left over stays empty.
class PanelStatusBar : public QFrame {
    Q_OBJECT

public:
    explicit PanelStatusBar(QWidget* parent = nullptr);

    // Adds a panel at the right end and returns its index.
    int addPanel(int width, Qt::Alignment alignment, QString const& accessibleName);

    int panelCount() const { return static_cast<int>(panels_.size()); }
    QString panelText(int index) const;
    // An index without a panel is ignored.
    void setPanelText(int index, QString const& text);
    QLabel* panel(int index) const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QLabel*> panels_;
    QList<Qt::Alignment> alignments_;
};

} // namespace trelvanto::app

#pragma once

#include <QLabel>
#include <QMargins>

class QTimer;
class QToolButton;

namespace trelvanto::app {

// A small notice at the top of the map: the timetable's load progress, a failure, a word about an
// update. The status bar's panels all have their own meaning, so these go here instead; a child of
// the map canvas, never part of a saved picture.
class TimetableNotice : public QLabel {
    Q_OBJECT

public:
    explicit TimetableNotice(QWidget* canvas);

    // How far down the canvas a notice reaches, with a little room below it: notices are one line.
    int coveredHeight() const { return kTop + lineHeight_ + kGap; }

    // Shows text, centred at the top of the canvas; after hideAfterMs it goes and expired() is told
    // (0: it stays until replaced or hidden). A closable notice has a close button, and goes with
    // dismissed() when the user presses it.
    void showText(QString const& text, int hideAfterMs = 0, bool closable = false);

    // A load under way: its percentage shows once it has taken longer than a moment, so that a
    // quick load shows no flash of figures.
    void startProgress();
    void setProgress(int percent);
    // The load is over: no more percentages.
    void endProgress();

signals:
    void expired();
    void dismissed();

private:
    static constexpr int kTop = 8;
    static constexpr int kGap = 4;

    void showProgress();

    QToolButton* close_ = nullptr; // NoticeClose
    QTimer* hideTimer_ = nullptr;
    QTimer* progressDelay_ = nullptr;
    int percent_ = -1; // -1: no load going on
    int lineHeight_ = 0;
    QMargins padding_; // around the text, the border included
};

} // namespace trelvanto::app

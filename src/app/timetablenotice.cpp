#include "app/timetablenotice.h"

#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace trelvanto::app {

namespace {

// Loads that take longer than this show their progress.
constexpr int kProgressDelayMs = 300;

} // namespace

TimetableNotice::TimetableNotice(QWidget* canvas)
    : QLabel(canvas), close_(new QToolButton(this)), hideTimer_(new QTimer(this)), progressDelay_(new QTimer(this))
{
    setObjectName(QStringLiteral("TimetableNotice"));
    close_->setObjectName(QStringLiteral("NoticeClose"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setAutoRaise(true);
    close_->setToolTip(tr("Bezárás"));
    close_->setAccessibleName(tr("Bezárás"));
    close_->hide();
    connect(close_, &QToolButton::clicked, this, [this] {
        hide();
        emit dismissed();
    });
    setTextFormat(Qt::PlainText);
    // Only the notice itself: its close button keeps its own look.
    setStyleSheet(
        QStringLiteral("#TimetableNotice { background: rgba(255, 255, 255, 220); border: 1px solid #b5c0cc; }"));
    // The room around the text, inside the border, as margins: the close button's room is added to
    // them, which a style sheet's padding would not survive.
    padding_ = QMargins(9, 4, 9, 4);
    setContentsMargins(padding_);
    setText(QStringLiteral(" "));
    lineHeight_ = sizeHint().height(); // frame and padding included
    setText({});
    hide();
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, [this] {
        hide();
        emit expired();
    });
    progressDelay_->setSingleShot(true);
    connect(progressDelay_, &QTimer::timeout, this, &TimetableNotice::showProgress);
}

void TimetableNotice::showText(QString const& text, int hideAfterMs, bool closable)
{
    if (hideAfterMs > 0)
        hideTimer_->start(hideAfterMs);
    else
        hideTimer_->stop();
    setText(text);
    setAccessibleName(text);
    // The button sits in the right margin, beside the text's last line.
    auto const button = close_->sizeHint();
    close_->setVisible(closable);
    setContentsMargins(padding_ + QMargins(0, 0, closable ? button.width() : 0, 0));
    adjustSize();
    if (closable)
        close_->move(width() - button.width() - 2, (height() - button.height()) / 2);
    move((parentWidget()->width() - width()) / 2, kTop);
    show();
    raise();
}

void TimetableNotice::startProgress()
{
    percent_ = 0;
    progressDelay_->start(kProgressDelayMs);
}

void TimetableNotice::setProgress(int percent)
{
    percent_ = percent;
    if (!progressDelay_->isActive())
        showProgress();
}

void TimetableNotice::endProgress()
{
    percent_ = -1;
    progressDelay_->stop();
}

void TimetableNotice::showProgress()
{
    if (percent_ < 0)
        return;
    showText(tr("Menetrend betöltése: %1%").arg(percent_));
}

} // namespace trelvanto::app

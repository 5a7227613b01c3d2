// How long the main window's event loop stalls while the timetable keeper downloads, checks and
// swaps in a new feed: a 5 ms timer ticks through it all and the longest gaps are reported.
//
//   trelvanto-bench-update URL [--today YYYY-MM-DD]
//
// URL serves a feed (a server on 127.0.0.1, such as `python3 -m http.server --bind 127.0.0.1`);
// --today makes an older feed count as current, so that the swap is measured too. The keeper works
// in a temporary data folder. Run it on a display (Xvfb, or QT_QPA_PLATFORM=offscreen).
#include "app/mainwindow.h"
#include "directions/directionsservice.h"
#include "keeper/updater.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    auto const args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: trelvanto-bench-update URL [--today YYYY-MM-DD]\n");
        return 2;
    }
    QDateTime now = QDateTime::currentDateTime();
    if (auto const i = args.indexOf(QStringLiteral("--today")); i > 0 && i + 1 < args.size())
        now = QDateTime(QDate::fromString(args.at(i + 1), Qt::ISODate), QTime(9, 0));

    QTemporaryDir data;
    trelvanto::app::MainWindow::Services services;
    services.tileBaseUrl = QStringLiteral("http://127.0.0.1:9");
    // The installed feed and its snapshot go where the program's would, in folders of its own.
    services.folders = trelvanto::directions::ProgramFolders(
        data.filePath(QStringLiteral("data")), data.filePath(QStringLiteral("cache")));
    trelvanto::app::MainWindow frm(services);
    frm.show();

    QElapsedTimer clock;
    std::vector<qint64> gaps;
    std::vector<std::pair<qint64, qint64>> long_; // (end of the gap, its length) over 50 ms
    qint64 last = -1;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto const t = clock.elapsed();
        if (last >= 0)
            gaps.push_back(t - last);
        if (last >= 0 && t - last > 50)
            long_.emplace_back(t, t - last);
        last = t;
    });
    qint64 finishedMs = -1;
    QString outcome;
    // The keeper starts once the timetable in use (the built-in network) is loaded.
    frm.keepTimetableCurrent(QUrl(args.at(1)), [now] { return now; });
    QObject::connect(frm.findChild<trelvanto::keeper::TimetableUpdater*>(QStringLiteral("TimetableUpdater1")),
        &trelvanto::keeper::TimetableUpdater::finished, [&](trelvanto::keeper::UpdateResult const& r) {
            finishedMs = clock.elapsed();
            outcome = trelvanto::keeper::resultText(r);
            // The swap's repaint of the map's background comes after this signal: keep ticking a while.
            QTimer::singleShot(3000, &app, &QCoreApplication::quit);
        });
    QObject::connect(frm.directionsService(), &trelvanto::directions::DirectionsService::timetableReady, [&] {
        if (!tick.isActive()) {
            clock.start();
            tick.start();
        }
    });
    QTimer::singleShot(600'000, &app, &QCoreApplication::quit);
    app.exec();

    std::sort(gaps.begin(), gaps.end());
    auto const over = std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > 50; });
    std::printf("%s after %lld ms; %zu ticks of 5 ms; longest gaps %lld, %lld, %lld ms; %lld over 50 ms\n",
        qPrintable(outcome), finishedMs, gaps.size(), gaps.empty() ? 0 : gaps.back(),
        gaps.size() > 1 ? gaps[gaps.size() - 2] : 0, gaps.size() > 2 ? gaps[gaps.size() - 3] : 0,
        static_cast<long long>(over));
    for (auto const& [at, length] : long_)
        std::printf("  %lld ms ending %+lld ms from the end of the update\n", length, at - finishedMs);
    return outcome.startsWith(QLatin1String("installed")) || outcome == QLatin1String("unchanged") ? 0 : 1;
}

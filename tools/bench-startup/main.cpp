// Start-up time of the program, as a user sees it: from launch to the main window's first paint,
// and to the tool bar becoming usable (the map has loaded and enabled it). Each run is a fresh
// process that makes the same start-up as the program entry; the parent times it from just
// before it starts that process, on the system-wide monotonic clock.
//
//   trelvanto-bench-startup [--runs N]
//
// The program reaches for the network at start-up (tiles, the connection probe), so run this
// where the program itself may run: inside tests/e2e/offline-netns, on a display (Xvfb through
// tests/e2e/xsession, or QT_QPA_PLATFORM=offscreen). scripts/bench does both.
#include "app/mainwindow.h"
#include "app/tripdialog.h"
#include "directions/programfolders.h"
#include "keeper/checkrecord.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QUrl>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char const* kChildFlag = "--child";
// A start that has not enabled the tool bar by then has failed, not merely been slow.
constexpr int kChildTimeoutMs = 20000;

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Reports the moments of start-up on stdout, one "name nanoseconds" line each.
class StartupProbe : public QObject {
public:
    StartupProbe(QWidget* window, QWidget* toolBar) : window_(window), toolBar_(toolBar)
    {
        window->installEventFilter(this);
        toolBar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint && !paintSeen_) {
            paintSeen_ = true;
            // The children paint and the picture reaches the screen before the event loop goes on.
            QTimer::singleShot(0, this, [this] { report("painted"); });
        }
        if (watched == toolBar_ && event->type() == QEvent::EnabledChange && toolBar_->isEnabled() && !enabledSeen_) {
            enabledSeen_ = true;
            report("enabled");
        }
        return false;
    }

private:
    void report(char const* what)
    {
        std::printf("%s %lld\n", what, nowNs());
        std::fflush(stdout);
        if (++reported_ == 2)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

    QWidget* window_;
    QWidget* toolBar_;
    bool paintSeen_ = false;
    bool enabledSeen_ = false;
    int reported_ = 0;
};

// The program entry's start-up (main.cpp), with the probe watching.
int runChild(int argc, char* argv[])
{
    std::printf("main %lld\n", nowNs());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    QApplication::setApplicationVersion(QStringLiteral(TRELVANTO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TRELVANTO_APP_ID));

    trelvanto::app::MainWindow::Services services;
    services.folders = trelvanto::directions::ProgramFolders::standard();
    trelvanto::app::MainWindow frmMain(std::move(services));
    // As the entry does; inside the offline namespace the check fails at once, and quietly.
    frmMain.keepTimetableCurrent(QUrl(QString::fromLatin1(trelvanto::keeper::officialTimetableUrl)));
    trelvanto::app::TripDialog frmDir(&frmMain);
    frmMain.setTripDialog(&frmDir);
    StartupProbe probe(&frmMain, frmMain.findChild<QFrame*>(QStringLiteral("Panel1")));
    frmMain.show();
    if (frmMain.terminationRequested()) {
        std::fprintf(stderr, "start-up was refused (no connection, or a proxy)\n");
        return 1;
    }
    QTimer::singleShot(kChildTimeoutMs, &app, [] {
        std::fprintf(stderr, "the tool bar was not enabled within %d ms\n", kChildTimeoutMs);
        QCoreApplication::exit(1);
    });
    return app.exec();
}

struct Run {
    double mainMs = -1, paintedMs = -1, enabledMs = -1;
};

bool runOnce(char const* self, Run& run)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* childArgv[] = {const_cast<char*>(self), const_cast<char*>(kChildFlag), nullptr};

    long long const start = nowNs();
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, self, &actions, nullptr, childArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", self, std::strerror(spawned));
        close(out[0]);
        return false;
    }

    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    auto at = [&](char const* what) {
        const std::string key = std::string(what) + ' ';
        const size_t pos = text.find(key);
        if (pos == std::string::npos)
            return -1.0;
        return (std::atoll(text.c_str() + pos + key.size()) - start) / 1e6;
    };
    run = {at("main"), at("painted"), at("enabled")};
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.paintedMs >= 0 && run.enabledMs >= 0;
}

struct Summary {
    double median, min, max;
};

Summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    double const median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);

    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    if (runs < 1) {
        std::fprintf(stderr, "--runs needs a positive number\n");
        return 2;
    }

    // The child is this program again; /proc/self/exe survives a relative argv[0].
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    self[length] = '\0';

    // One start first, not counted: it brings the program and its libraries into the page cache,
    // as any start after the first one finds them.
    std::vector<double> mains, painted, enabled;
    for (int i = 0; i <= runs; ++i) {
        Run run;
        if (!runOnce(self, run)) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        if (i == 0)
            continue;
        mains.push_back(run.mainMs);
        painted.push_back(run.paintedMs);
        enabled.push_back(run.enabledMs);
    }

    std::printf("start-up over %d runs (ms from launch; median, min, max)\n", runs);
    for (auto const& [label, values] : {std::pair{"main() reached        ", mains},
             std::pair{"main window painted   ", painted}, std::pair{"tool bar enabled      ", enabled}}) {
        const Summary s = summarise(values);
        std::printf("  %s %7.1f  %7.1f  %7.1f\n", label, s.median, s.min, s.max);
    }
    return 0;
}

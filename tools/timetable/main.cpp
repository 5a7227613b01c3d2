// trelvanto-timetable: which timetable the program plans on, and updating, installing and removing
// it, with the same code that the program uses.
#include "directions/programfolders.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/install.h"
#include "keeper/updater.h"
#include "live/realtimekey.h"
#include "support/printable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

using namespace trelvanto;

namespace {

constexpr char const* commands = "\nCommands:\n"
                                 "  status                       what the program plans on\n"
                                 "  update [--url URL]           ask for a newer timetable now\n"
                                 "  install [--force] FILE.zip|FOLDER|URL\n"
                                 "                               check a feed and put it in place\n"
                                 "  remove                       back to the built-in network\n"
                                 "  realtime-key                 keep the live data key read from standard\n"
                                 "                               input in the secret store (empty: remove it)\n";

// Every line goes out through printable(): feeds' names and servers' words may hold anything.
int fail(QString const& message, int code = 1)
{
    for (auto const& line : message.split(QLatin1Char('\n')))
        std::fprintf(stderr, "trelvanto-timetable: %s\n", support::printable(line, 2000).toUtf8().constData());
    return code;
}

void say(QString const& text)
{
    std::printf("%s\n", support::printable(text, 2000).toUtf8().constData());
}

QString when(QDateTime const& t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("never");
}

QString dateText(std::optional<transit::ServiceDate> const& d)
{
    return d ? QString::fromStdString(d->iso()) : QStringLiteral("?");
}

int status(directions::ProgramFolders const& folders)
{
    auto const loaded = directions::loadFirstChoice(folders);
    for (auto const& w : loaded.timetable ? loaded.timetable->warnings : QStringList{loaded.error})
        say(QStringLiteral("not usable:   %1").arg(w));
    if (!loaded.timetable)
        return 1;
    auto const& t = *loaded.timetable;
    auto const record = keeper::CheckRecord::read(folders);
    say(QStringLiteral("in use:       %1")
            .arg(t.builtin ? QStringLiteral("the built-in network (estimated times)") : t.source));
    say(QStringLiteral("publisher:    %1").arg(support::printable(t.feedName, 200)));
    say(QStringLiteral("version:      %1")
            .arg(t.feedVersion.isEmpty() ? QStringLiteral("-") : support::printable(t.feedVersion, 200)));
    say(QStringLiteral("service days: %1 to %2").arg(dateText(t.validFrom), dateText(t.validTo)));
    if (!t.builtin) {
        say(QStringLiteral("installed:    %1")
                .arg(when(record.installed.isValid() ? record.installed : QFileInfo(t.source).lastModified())));
        say(QStringLiteral("source:       %1").arg(record.url.isEmpty() ? QStringLiteral("a file") : record.url));
    }
    say(QStringLiteral("last check:   %1").arg(when(record.lastCheck)));
    if (!record.lastResult.isEmpty())
        say(QStringLiteral("last result:  %1").arg(record.lastResult));
    return 0;
}

QString installedLine(keeper::UpdateResult const& r)
{
    auto const& t = *r.timetable;
    return QStringLiteral("installed: %1%2, %3 to %4, as %5")
        .arg(support::printable(t.feedName, 200),
            t.feedVersion.isEmpty() ? QString() : QStringLiteral(" ") + support::printable(t.feedVersion, 200),
            dateText(t.validFrom), dateText(t.validTo), t.source);
}

int report(keeper::UpdateResult const& r)
{
    switch (r.outcome) {
    case keeper::Outcome::Installed:
        say(installedLine(r));
        if (!r.warning.isEmpty())
            std::fprintf(stderr, "trelvanto-timetable: warning: %s\n", qPrintable(r.warning));
        return 0;
    case keeper::Outcome::Unchanged:
        say(QStringLiteral("unchanged: the installed timetable is the newest"));
        return 0;
    case keeper::Outcome::Failed:
        break;
    }
    say(QStringLiteral("failed: %1; the installed timetable is kept").arg(r.reason));
    return 1;
}

int fetch(directions::ProgramFolders const& folders, QUrl const& url, bool conditional)
{
    keeper::TimetableUpdater updater(folders);
    keeper::UpdateResult result;
    QObject::connect(&updater, &keeper::TimetableUpdater::finished, &updater, [&](keeper::UpdateResult const& r) {
        result = r;
        QCoreApplication::quit();
    });
    updater.start(url, conditional);
    QCoreApplication::exec();
    return report(result);
}

// The key, from standard input: never from the command line, where every user's ps sees it. Typed
// at a terminal, it is not echoed.
QString readKey()
{
    bool const terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fputs("live data key (empty removes it): ", stderr);
        auto quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char line[1024] = {};
    bool const read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    return read ? QString::fromUtf8(line).trimmed() : QString();
}

int realtimeKey()
{
    auto const key = readKey();
    if (auto const error = live::storeRealtimeKey(key); !error.isEmpty())
        return fail(error);
    say(key.isEmpty() ? QStringLiteral("removed: no live data key is kept")
                      : QStringLiteral("kept: the live data key is in the secret store"));
    return 0;
}

bool isUrl(QString const& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

int usageError(QString const& message)
{
    fail(message);
    std::fputs(commands, stderr);
    std::fputs("trelvanto-timetable --help lists the options.\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelvanto-timetable"));
    // The snapshot cache's notes are for the program's log, not for someone asking the status.
    QLoggingCategory::setFilterRules(QStringLiteral("trelvanto.snapshot.warning=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Which timetable the program plans on, and updating, installing and removing it.\n"
                       "The timetable lives in the program's data folder; XDG_DATA_HOME moves it."));
    // Not addHelpOption(): its --help-all tells of Qt's options for windows, which a tool has none of.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")));
    QCommandLineOption const urlOption(QStringLiteral("url"),
        QStringLiteral("update: ask URL, not the source the installed timetable came from (else the official one)."),
        QStringLiteral("URL"));
    QCommandLineOption const forceOption(
        QStringLiteral("force"), QStringLiteral("install: put a feed that has ended in place all the same."));
    parser.addOptions({urlOption, forceOption});
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("status, update, install, remove or realtime-key."));
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fputs(commands, stdout);
        return 0;
    }
    auto args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    auto const folders = directions::ProgramFolders::standard();
    auto const command = args.takeFirst();
    bool const url = parser.isSet(urlOption), force = parser.isSet(forceOption);
    if ((url && command != QLatin1String("update")) || (force && command != QLatin1String("install")))
        return usageError(
            QStringLiteral("%1 takes no %2").arg(command, url ? QStringLiteral("--url") : QStringLiteral("--force")));
    if (command == QLatin1String("status") && args.isEmpty())
        return status(folders);
    if (command == QLatin1String("update") && args.isEmpty()) {
        // The source the installed timetable came from, as the program would ask it.
        auto const recorded = keeper::CheckRecord::read(folders).url;
        auto const source = url  ? parser.value(urlOption)
            : recorded.isEmpty() ? QString::fromLatin1(keeper::officialTimetableUrl)
                                 : recorded;
        return fetch(folders, QUrl(source), true);
    }
    if (command == QLatin1String("install") && args.size() == 1) {
        if (isUrl(args.front()))
            return fetch(folders, QUrl(args.front()), false);
        auto const result = keeper::installLocal(args.front(), folders, QDate::currentDate(), force);
        if (result.outcome == keeper::Outcome::Failed && !force && result.reason.contains(QLatin1String("ended on")))
            std::fprintf(stderr, "trelvanto-timetable: install --force puts it in place all the same\n");
        return report(result);
    }
    if (command == QLatin1String("remove") && args.isEmpty()) {
        QString error;
        if (!keeper::removeInstalled(folders, &error))
            return fail(error);
        say(QStringLiteral("removed: the program plans on the built-in network"));
        return 0;
    }
    if (command == QLatin1String("realtime-key") && args.isEmpty())
        return realtimeKey();
    return usageError(QStringLiteral("unknown command or arguments: %1")
                          .arg(QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
}

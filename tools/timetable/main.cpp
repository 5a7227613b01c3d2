// trelvanto-timetable: which timetable the program plans on, and updating, installing and removing
// it, with the same code that the program uses.
#include "directions/programfolders.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/credentials.h"
#include "keeper/install.h"
#include "keeper/sources.h"
#include "keeper/updater.h"
#include "live/realtimekey.h"
#include "support/printable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <termios.h>
#include <tuple>
#include <unistd.h>

using namespace trelvanto;

namespace {

// Printed after Qt's option list by --help and after the message on a usage error. The parser does
// not know these words, so a new command needs its line here as well as its branch in main().
constexpr char const* commands
    = "\nCommands (each timetable is a source: bkk, the default, volanbusz, mav, or a name of your own):\n"
      "  status                       every source: its feed, address, validity and checks\n"
      "  update [--source NAME] [--url URL]\n"
      "                               ask the sources (or one) for a newer timetable now\n"
      "  install [--source NAME] [--area SETTLEMENT] [--force] FILE.zip|FOLDER|URL\n"
      "                               check a feed and put it in place as that source's\n"
      "  remove [--source NAME]       take a source's feed away (bkk: back to the built-in network)\n"
      "  credentials mav              keep MÁV's user name and password read from\n"
      "                               standard input in the secret store (empty: remove them)\n"
      "  realtime-key                 keep the live data key read from standard\n"
      "                               input in the secret store (empty: remove it)\n";

// Every line goes out through printable(): feeds' names and servers' words may hold anything.
int fail(QString const& message, int code = 1)
{
    // Split first, so that each line of a long message carries the program's name. The code is
    // handed back so that a caller can write return fail(...).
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
    // An invalid time stands for something that has not happened, such as a source not yet
    // checked. Others are shown in the computer's zone, not the timetable's.
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("never");
}

QString dateText(std::optional<transit::ServiceDate> const& d)
{
    return d ? QString::fromStdString(d->iso()) : QStringLiteral("?");
}

QString feedOf(directions::ProgramFolders const& folders)
{
    // The zip wins when both are there. An empty answer means that nothing is installed, which
    // sourceStatus() tests.
    for (auto const& path : {folders.installedZip(), folders.installedFolder()})
        if (QFileInfo::exists(path))
            return path;
    return {};
}

// One block of facts about a source, one a line.
void sourceStatus(keeper::Source const& source)
{
    auto const& folders = source.folders;
    say(QStringLiteral("source:       %1").arg(source.name));
    auto const feed = feedOf(folders);
    // Its own feed alone, as the program would take it: the main source's falls back to the
    // built-in network.
    auto const choices = folders.isMainSource() ? directions::timetableChoices(folders)
        : feed.isEmpty()                        ? std::vector<directions::TimetableChoice>{}
                                                : std::vector<directions::TimetableChoice>{{feed}};
    directions::LoadOutcome loaded;
    // Tried in order until one loads. Each failure before it is told, so a broken feed shows as
    // not usable even when the built-in network then takes over. With no choices the loop does
    // nothing and loaded.timetable stays null.
    for (auto const& choice : choices) {
        loaded = directions::loadChoice(choice, {}, {}, folders.snapshots());
        if (loaded.timetable)
            break;
        say(QStringLiteral("not usable:   %1").arg(loaded.error));
    }
    auto const record = keeper::CheckRecord::read(folders);
    if (loaded.timetable) {
        auto const& t = *loaded.timetable;
        say(QStringLiteral("in use:       %1")
                .arg(t.builtin ? QStringLiteral("the built-in network (estimated times)") : t.source));
        say(QStringLiteral("publisher:    %1").arg(support::printable(t.feedName, 200)));
        say(QStringLiteral("version:      %1")
                .arg(t.feedVersion.isEmpty() ? QStringLiteral("-") : support::printable(t.feedVersion, 200)));
        say(QStringLiteral("service days: %1 to %2").arg(dateText(t.validFrom), dateText(t.validTo)));
        if (!t.builtin)
            say(QStringLiteral("installed:    %1")
                    .arg(when(record.installed.isValid() ? record.installed : QFileInfo(t.source).lastModified())));
    } else if (feed.isEmpty()) {
        say(QStringLiteral("in use:       none installed"));
    }
    if (auto const area = directions::sourceArea(folders); !area.isEmpty())
        say(QStringLiteral("settlement:   %1").arg(support::printable(area, 100)));
    auto const address = source.address();
    // An address is shown when the record names one, or when nothing is installed, as the place a
    // feed would come from. An installed feed whose record has no address is given as a file.
    say(QStringLiteral("address:      %1")
            .arg(!record.url.isEmpty() || feed.isEmpty()
                    ? (address.isEmpty() ? QStringLiteral("none") : address.toString())
                    : QStringLiteral("a file")));
    say(QStringLiteral("last check:   %1").arg(when(record.lastCheck)));
    if (!record.lastResult.isEmpty())
        say(QStringLiteral("last result:  %1").arg(record.lastResult));
    auto const now = QDateTime::currentDateTime();
    auto const due = keeper::TimetableUpdater::dueAt(record, now);
    // The first reason that holds is the one told: a source not in use has no next check, nor has
    // one that needs a sign-in without credentials. Only then does the due time count, shown as
    // "due now" once it is reached.
    say(QStringLiteral("next check:   %1")
            .arg(!source.inUse()                                               ? QStringLiteral("none: not in use")
                    : source.signIn && !keeper::sourceCredentials(source.name) ? QStringLiteral("none: no credentials")
                    : due <= now                                               ? QStringLiteral("due now")
                                                                               : when(due)));
}

int status(directions::ProgramFolders const& folders)
{
    bool first = true;
    // A blank line goes between blocks, not before the first or after the last. The status is 0
    // even when a source's feed does not load, since the report itself was given.
    for (auto const& source : keeper::allSources(folders)) {
        if (!first)
            say({});
        first = false;
        sourceStatus(source);
    }
    return 0;
}

QString installedLine(keeper::UpdateResult const& r)
{
    // Read without a test, so this function is for the outcome Installed alone, where a timetable
    // has to be there.
    auto const& t = *r.timetable;
    // The five texts go to one arg() call, which puts them in at one pass: a "%1" inside a feed's
    // name stays as it is, where chained calls would replace it.
    return QStringLiteral("installed: %1%2, %3 to %4, as %5")
        .arg(support::printable(t.feedName, 200),
            t.feedVersion.isEmpty() ? QString() : QStringLiteral(" ") + support::printable(t.feedVersion, 200),
            dateText(t.validFrom), dateText(t.validTo), t.source);
}

// `prefix` names the source when several are asked at once.
int report(keeper::UpdateResult const& r, QString const& prefix = {})
{
    switch (r.outcome) {
    case keeper::Outcome::Installed:
        say(prefix + installedLine(r));
        if (!r.warning.isEmpty())
            std::fprintf(stderr, "trelvanto-timetable: warning: %s\n", qPrintable(r.warning));
        return 0;
    case keeper::Outcome::Unchanged:
        say(prefix + QStringLiteral("unchanged: the installed timetable is the newest"));
        return 0;
    case keeper::Outcome::Failed:
        break;
    }
    say(prefix + QStringLiteral("failed: %1; the installed timetable is kept").arg(r.reason));
    return 1;
}

// Makes the updater's asynchronous work look like a plain call. The finished handler stores the
// result and quits the event loop that exec() runs, and then report() turns it into an exit
// status. It needs the QCoreApplication that main() creates, and several sources are asked one
// after another, not at once.
int fetch(keeper::Source const& source, QUrl const& url, bool conditional, QString const& prefix = {})
{
    keeper::TimetableUpdater updater(source.folders);
    // Credentials are looked for before the update is started; without them the user is told how
    // to supply them and the status is 1. They are handed over with the source's official address,
    // not with the url asked for.
    if (source.signIn) {
        auto const credentials = keeper::sourceCredentials(source.name);
        if (!credentials)
            return fail(prefix
                + QStringLiteral("%1 asks for the user name and password given on registration: "
                                 "trelvanto-timetable credentials %1 keeps them (or %2=user:password)")
                      .arg(source.name, keeper::credentialsVariable(source.name)));
        updater.setSignIn(source.officialUrl, *credentials);
    }
    keeper::UpdateResult result;
    QObject::connect(&updater, &keeper::TimetableUpdater::finished, &updater, [&](keeper::UpdateResult const& r) {
        result = r;
        QCoreApplication::quit();
    });
    updater.start(url, conditional);
    QCoreApplication::exec();
    return report(result, prefix);
}

// A secret, from standard input: never from the command line, where every user's ps sees it. Typed
// at a terminal, it is not echoed. At most `lines` lines.
QString readSecret(char const* prompt, int lines = 1)
{
    // Input from a pipe or a file skips the prompt and the terminal settings, so a script can feed
    // the secret without extra output.
    bool const terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fputs(prompt, stderr);
        // A copy is changed, so that saved keeps the settings to put back after reading; without
        // that the shell would go on without echo.
        auto quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QString text;
    char line[1024] = {};
    // A single line of user:password ends it; else the password's line does.
    for (int n = 0; n < lines && std::fgets(line, sizeof line, stdin) != nullptr; ++n) {
        // Appended rather than replaced, since a user name and a password on two lines come back
        // as one text with a line break between. With two lines allowed, "user:pw" ends the
        // reading after the first, while "user" alone waits for the second. An empty first line
        // ends it at once, which the callers take as a wish to remove.
        text += QString::fromUtf8(line);
        if (text.trimmed().isEmpty() || text.contains(QLatin1Char(':')))
            break;
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // Trimming takes off the line's end, which fgets keeps; spaces at either end of a secret go
    // with it.
    return text.trimmed();
}

int realtimeKey()
{
    auto const key = readSecret("live data key (empty removes it): ");
    if (auto const error = live::storeRealtimeKey(key); !error.isEmpty())
        return fail(error);
    say(key.isEmpty() ? QStringLiteral("removed: no live data key is kept")
                      : QStringLiteral("kept: the live data key is in the secret store"));
    return 0;
}

int credentials(keeper::Source const& source)
{
    auto const text = readSecret("user:password, or the user name and the password on two lines (empty removes "
                                 "them): ",
        2);
    auto const given = keeper::parseCredentials(text);
    // Empty text is a request to remove, so it passes. Text that is there but cannot be read as
    // credentials is refused before the store is touched, and what was kept stays.
    if (!text.isEmpty() && !given)
        return fail(QStringLiteral("give user:password on one line, or the user name and the password on two"));
    if (auto const error = keeper::storeSourceCredentials(source.name, given); !error.isEmpty())
        return fail(QStringLiteral("no secret store %1 the credentials (%2); where none runs, the programs read them "
                                   "from the environment variable %3=user:password")
                        .arg(given ? QStringLiteral("took") : QStringLiteral("removed"), error,
                            keeper::credentialsVariable(source.name)));
    say(given ? QStringLiteral("kept: %1's user name and password are in the secret store").arg(source.name)
              : QStringLiteral("removed: no user name and password are kept for %1").arg(source.name));
    return 0;
}

bool isUrl(QString const& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

int usageError(QString const& message)
{
    // Status 2 tells a wrong command line from a failed task, which ends with 1.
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
    QCommandLineOption const sourceOption(QStringLiteral("source"),
        QStringLiteral("update, install, remove: the source NAME (bkk when not given; volanbusz, mav, or a name of "
                       "your own for another feed, such as another city's)."),
        QStringLiteral("NAME"));
    QCommandLineOption const areaOption(QStringLiteral("area"),
        QStringLiteral("install: the settlement that the feed's stop names leave out (a city's feed)."),
        QStringLiteral("SETTLEMENT"));
    parser.addOptions({urlOption, forceOption, sourceOption, areaOption});
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("status, update, install, remove, credentials or realtime-key."));
    // parse() rather than process(), which would print its own error and exit. So a wrong option
    // too gets the command list and status 2, and --help is answered below with both lists.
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
    // takeFirst() leaves in args just what follows the command, so that the branches below can
    // check how many arguments they were given.
    auto const command = args.takeFirst();
    bool const url = parser.isSet(urlOption), force = parser.isSet(forceOption);
    bool const named = parser.isSet(sourceOption), area = parser.isSet(areaOption);
    auto const isCommand = [&](char const* name) { return command == QLatin1String(name); };
    // Each row ties an option to the commands that take it. One given elsewhere is refused before
    // anything is done, rather than ignored: "status --force" ends with "status takes no --force".
    for (auto const& [given, option, allowed] : {std::tuple{url, "--url", isCommand("update")},
             std::tuple{force, "--force", isCommand("install")}, std::tuple{area, "--area", isCommand("install")},
             std::tuple{named, "--source", isCommand("update") || isCommand("install") || isCommand("remove")}})
        if (given && !allowed)
            return usageError(QStringLiteral("%1 takes no %2").arg(command, QLatin1String(option)));
    auto const chosen = keeper::sourceNamed(
        folders, named ? parser.value(sourceOption) : QString::fromLatin1(directions::ProgramFolders::mainSource));
    if (!chosen)
        return usageError(QStringLiteral("%1 is no source's name: 1 to 40 small letters, digits, - and _")
                              .arg(support::printable(parser.value(sourceOption), 100)));
    auto const& source = chosen->folders;
    if (isCommand("status") && args.isEmpty())
        return status(folders);
    if (isCommand("update") && args.isEmpty()) {
        // --url without --source is asked on behalf of the main source. A source named here is
        // asked even when it is not in use, and one without credentials fails with the hint from
        // fetch(), where the update of all sources passes it over.
        if (named || url)
            return fetch(*chosen, url ? QUrl(parser.value(urlOption)) : chosen->address(), true);
        // Every source in use, each on its own: one that fails leaves the others be.
        auto sources = keeper::allSources(folders);
        // An operator that asks for credentials is off until they are given.
        std::erase_if(sources,
            [](keeper::Source const& s) { return !s.inUse() || (s.signIn && !keeper::sourceCredentials(s.name)); });
        // The worst status wins: 0 for one source and 1 for another give 1. With no source left
        // after the filter, nothing is printed and the status is 0.
        int code = 0;
        for (auto const& s : sources)
            code = std::max(
                code, fetch(s, s.address(), true, sources.size() > 1 ? s.name + QStringLiteral(": ") : QString()));
        return code;
    }
    if (isCommand("install") && args.size() == 1) {
        // mkpath() comes first because a new source may have no folder yet to keep the settlement
        // in. When it fails, setSourceArea() is not called and error stays empty, which is how the
        // message is chosen.
        if (QString error; area
            && !(QDir().mkpath(source.data()) && directions::setSourceArea(source, parser.value(areaOption), &error)))
            return fail(error.isEmpty() ? QStringLiteral("%1: the folder cannot be made").arg(source.data()) : error);
        if (isUrl(args.front()))
            return fetch(*chosen, QUrl(args.front()), false);
        auto const result = keeper::installLocal(args.front(), source, QDate::currentDate(), force);
        // The hint hangs on the words "ended on" in the reason, so whoever rewords that reason
        // must change this test too. Other failures get no hint, as --force is meant for feeds
        // that have ended.
        if (result.outcome == keeper::Outcome::Failed && !force && result.reason.contains(QLatin1String("ended on")))
            std::fprintf(stderr, "trelvanto-timetable: install --force puts it in place all the same\n");
        return report(result);
    }
    if (isCommand("remove") && args.isEmpty()) {
        QString error;
        if (!keeper::removeInstalled(source, &error))
            return fail(error);
        say(source.isMainSource()
                ? QStringLiteral("removed: the program plans on the built-in network")
                : QStringLiteral("removed: %1's timetable is no longer planned on").arg(chosen->name));
        return 0;
    }
    if (isCommand("credentials") && args.size() == 1) {
        // The source comes as a plain argument, not through --source, which this command refuses
        // above. A name that is no source's and a source without sign-in get the same answer.
        auto const signingIn = keeper::sourceNamed(folders, args.front());
        if (!signingIn || !signingIn->signIn)
            return usageError(
                QStringLiteral("%1 asks for no user name and password").arg(support::printable(args.front(), 100)));
        return credentials(*signingIn);
    }
    if (command == QLatin1String("realtime-key") && args.isEmpty())
        return realtimeKey();
    // Reached by an unknown command and by a known one with the wrong number of arguments, as the
    // branches test both; mid(1) leaves out the program's own name.
    return usageError(QStringLiteral("unknown command or arguments: %1")
                          .arg(QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
}

/*
 * Reads and stores the login of a timetable source and forms the Basic authorization value from
 * it. The secret store is asked before the environment, and `parseCredentials` decodes the text
 * from both.
 */
#include "keeper/credentials.h"

#include "support/secretstore.h"

#include <QProcessEnvironment>

namespace trelvanto::keeper {

namespace {

// Reading and storing share this key; changing it would leave entries already stored unfound.
QString entryOf(QString const& source)
{
    return QStringLiteral("%1-credentials").arg(source);
}

} // namespace

QByteArray Credentials::basicAuthorization() const
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

std::optional<Credentials> parseCredentials(QString const& text)
{
    // The outer trim drops a final newline, so "user:password" followed by one still counts as a
    // single line.
    auto lines = text.trimmed().split(QLatin1Char('\n'));
    for (auto& line : lines)
        line = line.trimmed();
    Credentials out;
    if (lines.size() == 2) {
        out = {lines[0], lines[1]};
    } else if (lines.size() == 1) {
        // The first colon divides, so "anna:x:y" gives the user "anna" and the password "x:y".
        auto const colon = lines[0].indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        out = {lines[0].left(colon), lines[0].mid(colon + 1)};
    } else {
        return std::nullopt;
    }
    // Basic authentication cannot carry a ':' in the user name.
    if (out.user.isEmpty() || out.password.isEmpty() || out.user.contains(QLatin1Char(':')))
        return std::nullopt;
    return out;
}

QString credentialsVariable(QString const& source)
{
    // A source "a-b" gives TRELVANTO_A_B_CREDENTIALS.
    return QStringLiteral("TRELVANTO_%1_CREDENTIALS").arg(source.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')));
}

std::optional<Credentials> sourceCredentials(QString const& source)
{
    // A stored entry that does not parse is passed over like a missing one.
    if (auto stored = parseCredentials(support::readSecret(entryOf(source))))
        return stored;
    return parseCredentials(QProcessEnvironment::systemEnvironment().value(credentialsVariable(source)));
}

QString storeSourceCredentials(QString const& source, std::optional<Credentials> const& credentials)
{
    return support::storeSecret(
        entryOf(source), credentials ? credentials->user + QLatin1Char('\n') + credentials->password : QString());
}

} // namespace trelvanto::keeper

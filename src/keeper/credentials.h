#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace trelvanto::keeper {

// A user name and password that an operator gives on registration, for HTTP Basic authentication.
// Never logged, printed or shown.
struct Credentials {
    QString user, password;
    // The Authorization header's value.
    [[nodiscard]] QByteArray basicAuthorization() const;
};

// "user:password" (the password may hold ':'), or the user name and the password on two lines.
std::optional<Credentials> parseCredentials(QString const& text);

// A source's credentials from the desktop's secret store, else from the environment variable
// TRELVANTO_<SOURCE>_CREDENTIALS (TRELVANTO_MAV_CREDENTIALS), as user:password.
std::optional<Credentials> sourceCredentials(QString const& source);

// Keeps a source's credentials in the secret store; nullopt removes them. The reason it could
// not, empty when it could.
QString storeSourceCredentials(QString const& source, std::optional<Credentials> const& credentials);

// The environment variable that stands in for the secret store.
QString credentialsVariable(QString const& source);

} // namespace trelvanto::keeper

#pragma once
// The Internet connection probe. It asks the operating system what it knows about the
// connection and never opens a connection or sends anything itself.

#include <QString>

#include <cstdint>
#include <functional>

namespace trelvanto::support {

// Connection flags, with the bit values that Windows' connection-state query reports.
enum ConnectionFlag : std::uint32_t {
    kConnectionModem = 0x01,
    kConnectionLan = 0x02,
    kConnectionProxy = 0x04,
    kConnectionModemBusy = 0x08,
};

// What a connection-state query answers: whether the system reports a connection, and the
// flags that describe it (read only when connected).
struct ConnectionState {
    bool connected = false;
    std::uint32_t flags = 0;
};

using ConnectionQuery = std::function<ConnectionState()>;

// The operating system's own answer (Windows: InternetGetConnectedState; Linux: the routing
// table, the interfaces and the proxy settings).
ConnectionState QuerySystemConnectionState();

// Both take the query so that tests can hand in a fake; an empty query means the system's.
bool IsInternetConnected(ConnectionQuery const& query = {});
// The kind of connection: the highest of the four flags that is set, None when no flag is or the
// system reports no connection.
enum class ConnectionKind { None, Modem, Lan, Proxy, ModemBusy };

// "Modem", "LAN", "Proxy", "Modem Busy", or empty for None.
QString connectionKindText(ConnectionKind kind);

// Sets `kind` (None first), then to the highest of the four flags that is set. Returns whether
// the system reports a connection.
bool GetConnectionKind(ConnectionKind& kind, ConnectionQuery const& query = {});
// The same, with the kind as its text (connectionKindText).
bool GetConnectionKind(QString& kind, ConnectionQuery const& query = {});

// Where the Linux reader looks. The defaults are the live system; tests point them at fixtures.
struct LinuxConnectionSources {
    // Root of the file system: the reader opens <root>/proc/net/route, <root>/proc/net/ipv6_route
    // and <root>/sys/class/net/<interface>/.
    QString root = QStringLiteral("/");
    // Reads an environment variable; empty result means unset.
    std::function<QString(char const* name)> environment;
    // True when the desktop's proxy settings send web traffic through a proxy.
    std::function<bool()> systemProxy;
};

ConnectionState ReadLinuxConnectionState(LinuxConnectionSources const& sources);

} // namespace trelvanto::support

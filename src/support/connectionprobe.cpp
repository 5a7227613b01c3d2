#include "support/connectionprobe.h"

#include "support/hiddenstrings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wininet.h>
#endif

namespace trelvanto::support {
namespace {

ConnectionState Query(ConnectionQuery const& query)
{
    return query ? query() : QuerySystemConnectionState();
}

// From <linux/route.h> and <linux/if_arp.h>; spelled out so that fixtures read the same on any
// build machine.
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;
constexpr int kArpEther = 1;
constexpr int kArpPpp = 512;

QByteArray ReadSmallFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

QList<QByteArray> Fields(QByteArray const& line)
{
    return line.simplified().split(' ');
}

// Interfaces that carry an IPv4 default route: destination 0.0.0.0/0 and the route up.
QStringList Ipv4DefaultInterfaces(QString const& root)
{
    QStringList interfaces;
    QList<QByteArray> const lines = ReadSmallFile(root + QStringLiteral("/proc/net/route")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line is the column header
        QList<QByteArray> const f = Fields(lines[i]);
        if (f.size() < 8)
            continue;
        bool flagsOk = false;
        unsigned const flags = f[3].toUInt(&flagsOk, 16);
        if (flagsOk && f[1] == "00000000" && f[7] == "00000000" && (flags & kRouteUp) && !(flags & kRouteReject))
            interfaces << QString::fromLatin1(f[0]);
    }
    return interfaces;
}

// Interfaces that carry an IPv6 default route (::/0). The kernel keeps an unreachable default
// route on "lo" when there is no real one; the reject flag and the loopback are left out.
QStringList Ipv6DefaultInterfaces(QString const& root)
{
    QStringList interfaces;
    QList<QByteArray> const lines = ReadSmallFile(root + QStringLiteral("/proc/net/ipv6_route")).split('\n');
    for (QByteArray const& line : lines) {
        QList<QByteArray> const f = Fields(line);
        if (f.size() < 10)
            continue;
        bool flagsOk = false;
        unsigned const flags = f[8].toUInt(&flagsOk, 16);
        if (flagsOk && f[0] == QByteArray(32, '0') && f[1] == "00" && (flags & kRouteUp) && !(flags & kRouteReject)
            && f[9] != "lo")
            interfaces << QString::fromLatin1(f[9]);
    }
    return interfaces;
}

// A point-to-point link (ppp, most VPNs) reports "unknown" because its driver has no carrier to
// speak of; it is up as long as it exists with a route.
bool InterfaceIsUp(QString const& folder)
{
    const QByteArray state = ReadSmallFile(folder + QStringLiteral("/operstate")).trimmed();
    return state == "up" || state == "unknown";
}

std::uint32_t InterfaceFlags(QString const& folder)
{
    bool ok = false;
    int const type = ReadSmallFile(folder + QStringLiteral("/type")).trimmed().toInt(&ok);
    if (!ok)
        return 0;
    if (type == kArpPpp)
        return kConnectionModem;
    // Wireless interfaces report the ethernet type too; both count as a local network.
    if (type == kArpEther || QDir(folder + QStringLiteral("/wireless")).exists())
        return kConnectionLan;
    return 0;
}

bool ProxyVariableSet(LinuxConnectionSources const& sources)
{
    if (!sources.environment)
        return false;
    static constexpr std::array kNames
        = {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    for (char const* name : kNames)
        if (!sources.environment(name).trimmed().isEmpty())
            return true;
    return false;
}

bool QtSystemProxyConfigured()
{
    // The program's own web page stands for every address it may reach.
    const QString page = QString::fromStdString(DecipherHex(hidden::kWebAddress, kHiddenKey));
    const QNetworkProxyQuery query(QUrl(QStringLiteral("http://%1/").arg(page)));
    for (QNetworkProxy const& proxy : QNetworkProxyFactory::systemProxyForQuery(query))
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return true;
    return false;
}

} // namespace

ConnectionState ReadLinuxConnectionState(LinuxConnectionSources const& sources)
{
    const QString root = sources.root.endsWith(QLatin1Char('/')) ? sources.root.chopped(1) : sources.root;
    ConnectionState state;
    QStringList interfaces = Ipv4DefaultInterfaces(root) + Ipv6DefaultInterfaces(root);
    interfaces.removeDuplicates();
    for (QString const& name : interfaces) {
        // The name comes from a kernel table, but it becomes part of a path: keep it a plain name.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String(".."))
            continue;
        const QString folder = root + QStringLiteral("/sys/class/net/") + name;
        if (!InterfaceIsUp(folder))
            continue;
        state.connected = true;
        state.flags |= InterfaceFlags(folder);
    }
    if (ProxyVariableSet(sources) || (sources.systemProxy && sources.systemProxy()))
        state.flags |= kConnectionProxy;
    return state;
}

ConnectionState QuerySystemConnectionState()
{
#ifdef Q_OS_WIN
    DWORD flags = 0;
    const BOOL connected = InternetGetConnectedState(&flags, 0);
    return {connected != FALSE, static_cast<std::uint32_t>(flags)};
#else
    LinuxConnectionSources sources;
    sources.environment = [](char const* name) { return qEnvironmentVariable(name); };
    sources.systemProxy = QtSystemProxyConfigured;
    return ReadLinuxConnectionState(sources);
#endif
}

bool IsInternetConnected(ConnectionQuery const& query)
{
    return Query(query).connected;
}

QString connectionKindText(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::None:
        break;
    case ConnectionKind::Modem:
        return QStringLiteral("Modem");
    case ConnectionKind::Lan:
        return QStringLiteral("LAN");
    case ConnectionKind::Proxy:
        return QStringLiteral("Proxy");
    case ConnectionKind::ModemBusy:
        return QStringLiteral("Modem Busy");
    }
    return {};
}

bool GetConnectionKind(ConnectionKind& kind, ConnectionQuery const& query)
{
    kind = ConnectionKind::None;
    const ConnectionState state = Query(query);
    if (!state.connected)
        return false;
    // Later rows replace earlier ones, so the highest flag that is set names the kind.
    static constexpr std::array<std::pair<std::uint32_t, ConnectionKind>, 4> kKinds = {{
        {kConnectionModem, ConnectionKind::Modem},
        {kConnectionLan, ConnectionKind::Lan},
        {kConnectionProxy, ConnectionKind::Proxy},
        {kConnectionModemBusy, ConnectionKind::ModemBusy},
    }};
    for (auto const& [bit, k] : kKinds)
        if (state.flags & bit)
            kind = k;
    return true;
}

bool GetConnectionKind(QString& kind, ConnectionQuery const& query)
{
    ConnectionKind k;
    bool const connected = GetConnectionKind(k, query);
    kind = connectionKindText(k);
    return connected;
}

} // namespace trelvanto::support

/*
 * Tests how the state of the internet connection is turned into a kind name, and how that state is
 * read on Linux. The first half feeds hand-made states through a fake query into the functions
 * that report and name the connection. The second half writes route tables and interface folders
 * under a temporary root, has the Linux reader parse them, and compares the connected flag and
 * kind flags. The last test joins both halves by passing a state read from such a root to the
 * naming function.
 */
#include "support/connectionprobe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

namespace trelvanto::support {
namespace {

constexpr std::uint32_t kConfigured = 0x40; // a flag outside the four that are read
// Like kConfigured, this lies above the low four bits (0x0F), so setting it must leave the kind
// empty.
constexpr std::uint32_t kOffline = 0x20;

// The query hands back the flags even when connected is false, which lets a test check that they
// are then ignored. The counter is captured as a pointer, so it must outlive the query.
ConnectionQuery Fake(bool connected, std::uint32_t flags, int* calls = nullptr)
{
    return [=] {
        if (calls)
            ++*calls;
        return ConnectionState{connected, flags};
    };
}

struct KindCase {
    char const* name;
    bool connected;
    std::uint32_t flags;
    // Empty means that no kind is named, whether the query failed or none of the four flags is
    // set.
    char const* kind;
};

TEST(ConnectionProbe, FlagCombinations)
{
    // The pairs pin down which flag wins when several are set: Modem Busy over Proxy, Proxy over
    // LAN, LAN over Modem. Modem with LAN therefore gives "LAN", and 0x0F gives "Modem Busy".
    const KindCase cases[] = {
        {"query fails", false, 0, ""},
        {"query fails, flags not read", false, kConnectionLan | kConnectionProxy, ""},
        {"no flags", true, 0, ""},
        {"only a flag outside the four", true, kConfigured, ""},
        {"offline flag only", true, kOffline, ""},
        {"modem", true, kConnectionModem, "Modem"},
        {"LAN", true, kConnectionLan, "LAN"},
        {"proxy", true, kConnectionProxy, "Proxy"},
        {"modem busy", true, kConnectionModemBusy, "Modem Busy"},
        {"modem and LAN", true, kConnectionModem | kConnectionLan, "LAN"},
        {"LAN and proxy", true, kConnectionLan | kConnectionProxy, "Proxy"},
        {"proxy and modem busy", true, kConnectionProxy | kConnectionModemBusy, "Modem Busy"},
        {"LAN, proxy and configured", true, kConnectionLan | kConnectionProxy | kConfigured, "Proxy"},
        {"all four", true, 0x0F, "Modem Busy"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const ConnectionQuery query = Fake(c.connected, c.flags, &calls);
        EXPECT_EQ(IsInternetConnected(query), c.connected);
        // Starting from a non-empty text shows that the function clears it when there is no kind
        // to report, as in "no flags".
        QString kind = QStringLiteral("left over from the caller");
        EXPECT_EQ(GetConnectionKind(kind, query), c.connected);
        EXPECT_EQ(kind, QString::fromLatin1(c.kind));
        // The kind as the start-up compares it: the same answer, left-overs cleared alike.
        auto known = ConnectionKind::Proxy;
        EXPECT_EQ(GetConnectionKind(known, query), c.connected);
        EXPECT_EQ(connectionKindText(known), QString::fromLatin1(c.kind));
        // One call comes from IsInternetConnected and one from each of the two GetConnectionKind
        // overloads.
        EXPECT_EQ(calls, 3) << "each operation makes exactly one query of its own";
    }
}

// A small copy of the kernel's tables: /proc/net/route, /proc/net/ipv6_route and
// /sys/class/net/<interface>/ with operstate, type and, for wireless cards, wireless/.
class FakeRoot {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    FakeRoot() { EXPECT_TRUE(dir_.isValid()); }

    void routes(QByteArray const& rows)
    {
        // The IPv4 table starts with a heading row, so even an empty argument leaves a file with
        // that one line.
        write(QStringLiteral("proc/net/route"),
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + rows);
    }
    // Unlike the IPv4 table, this one has no heading row; the rows are the whole file.
    void ipv6Routes(QByteArray const& rows) { write(QStringLiteral("proc/net/ipv6_route"), rows); }
    void interface(QString const& name, QByteArray const& operstate, int type, bool wireless = false)
    {
        const QString folder = QStringLiteral("sys/class/net/") + name;
        write(folder + QStringLiteral("/operstate"), operstate + "\n");
        write(folder + QStringLiteral("/type"), QByteArray::number(type) + "\n");
        if (wireless)
            QDir(dir_.path()).mkpath(folder + QStringLiteral("/wireless"));
    }

    // Environment and system proxy come from the arguments, so the settings of the machine running
    // the tests cannot change the result. A variable missing from the map reads as an empty
    // string.
    ConnectionState read(QMap<QString, QString> environment = {}, bool systemProxy = false) const
    {
        LinuxConnectionSources sources;
        sources.root = dir_.path();
        sources.environment = [environment](char const* name) { return environment.value(QString::fromLatin1(name)); };
        sources.systemProxy = [systemProxy] { return systemProxy; };
        return ReadLinuxConnectionState(sources);
    }

private:
    void write(QString const& relative, QByteArray const& contents)
    {
        const QString path = dir_.filePath(relative);
        // QFile does not create missing folders, so the path has to exist before the file is
        // opened.
        QDir().mkpath(QFileInfo(path).path());
        // Opening with WriteOnly truncates, so a second call for the same table replaces the first
        // one's rows.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(contents);
    }

    // Owns the files and deletes them with the object, so each read has to happen while the
    // FakeRoot is alive.
    QTemporaryDir dir_;
};

// Flags 0003 = up and through a gateway; 0001 = up, on the link; 0201 = up but a reject route.
const QByteArray kDefaultVia(char const* iface, char const* flags = "0003")
{
    return QByteArray(iface) + "\t00000000\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}
// The destination and mask are not zero, so this row alone must not count as a connection.
const QByteArray kLocalNet(char const* iface)
{
    return QByteArray(iface) + "\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
}

TEST(LinuxConnectionReader, RouteTablesAndInterfaces)
{
    struct Case {
        char const* name;
        QByteArray routes;
        bool connected;
        std::uint32_t flags;
    };
    // Expected flags follow the interface type: 1 gives LAN, wireless or not, 512 gives Modem, and
    // 65534 gives a connection without a kind. An operstate of "unknown" still counts as usable
    // while "down" does not. With two default routes the flags of both are combined.
    const Case cases[] = {
        {"ethernet default route", kLocalNet("eth0") + kDefaultVia("eth0"), true, kConnectionLan},
        {"wireless default route", kDefaultVia("wlan0"), true, kConnectionLan},
        {"ppp default route, operstate unknown", kDefaultVia("ppp0", "0001"), true, kConnectionModem},
        {"tunnel: connected, no kind", kDefaultVia("tun0", "0001"), true, 0},
        {"only a local network", kLocalNet("eth0"), false, 0},
        {"default route through a down interface", kDefaultVia("eth1"), false, 0},
        {"default route not up", kDefaultVia("eth0", "0002"), false, 0},
        {"reject route", kDefaultVia("eth0", "0201"), false, 0},
        {"interface without a folder", kDefaultVia("ghost0"), false, 0},
        {"name that climbs out of the folder", kDefaultVia(".."), false, 0},
        {"two default routes", kDefaultVia("ppp0") + kDefaultVia("eth0"), true, kConnectionModem | kConnectionLan},
        {"empty table", "", false, 0},
        {"short and garbled rows", "eth0 00000000\n\n\t\t\nxx yy zz\n", false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps the interfaces the same and lets only the route table
        // differ.
        FakeRoot root;
        root.interface(QStringLiteral("eth0"), "up", 1);
        root.interface(QStringLiteral("eth1"), "down", 1);
        root.interface(QStringLiteral("wlan0"), "up", 1, true);
        root.interface(QStringLiteral("ppp0"), "unknown", 512);
        root.interface(QStringLiteral("tun0"), "unknown", 65534);
        root.routes(c.routes);
        const ConnectionState state = root.read();
        EXPECT_EQ(state.connected, c.connected);
        EXPECT_EQ(state.flags, c.flags);
    }
}

TEST(LinuxConnectionReader, Ipv6DefaultRoute)
{
    const QByteArray zero(32, '0');
    const QByteArray gateway = "fe800000000000000000000000000001";
    FakeRoot root;
    root.interface(QStringLiteral("eth0"), "up", 1);
    root.routes("");
    // The kernel's unreachable default route on the loopback when there is no real one.
    root.ipv6Routes(zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n");
    // In flags 00200200 the up bit (0001) is clear and the reject bit (0200) is set, so the row is
    // no way out although its destination is all zero.
    EXPECT_FALSE(root.read().connected);

    // The same zero destination and prefix length, but flags 00450003 end in 3, up and through a
    // gateway, and the interface is eth0.
    root.ipv6Routes(zero + " 00 " + zero + " 00 " + gateway + " 00000400 00000001 00000000 00450003 eth0\n");
    const ConnectionState state = root.read();
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.flags, kConnectionLan);
}

TEST(LinuxConnectionReader, MissingTablesMeanNotConnected)
{
    FakeRoot root;
    // The root is an empty folder: a table that cannot be opened must read as no connection.
    EXPECT_FALSE(root.read().connected);
}

TEST(LinuxConnectionReader, ProxySettings)
{
    char const* names[] = {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    FakeRoot root;
    root.interface(QStringLiteral("eth0"), "up", 1);
    root.routes(kDefaultVia("eth0"));
    // Each variable is set alone, so either spelling, lower or upper case, has to be enough to add
    // the proxy flag to LAN.
    for (char const* name : names) {
        SCOPED_TRACE(name);
        const ConnectionState state = root.read({{QString::fromLatin1(name), QStringLiteral("http://10.0.0.1:3128/")}});
        EXPECT_TRUE(state.connected);
        EXPECT_EQ(state.flags, kConnectionLan | kConnectionProxy);
    }
    // A list of exceptions is not a proxy, so it must not add the flag.
    EXPECT_EQ(root.read({{QStringLiteral("no_proxy"), QStringLiteral("localhost")}}).flags, kConnectionLan);
    EXPECT_EQ(root.read({{QStringLiteral("http_proxy"), QStringLiteral("  ")}}).flags, kConnectionLan)
        << "blank means unset";
    // The system setting counts by itself, with no variable set.
    EXPECT_EQ(root.read({}, true).flags, kConnectionLan | kConnectionProxy);

    // With a proxy the start-up refuses: the kind names the proxy over the local network.
    const ConnectionState proxied = root.read({{QStringLiteral("https_proxy"), QStringLiteral("http://proxy:8080")}});
    QString kind;
    EXPECT_TRUE(GetConnectionKind(kind, [&] { return proxied; }));
    EXPECT_EQ(kind, QStringLiteral("Proxy"));
}

} // namespace
} // namespace trelvanto::support

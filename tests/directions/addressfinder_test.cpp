#include "directions/addressfinder.h"
#include "directions/directionsservice.h"
#include "directions/planner.h"
#include "directions/timetableloading.h"

#include "common/httpserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace trelvanto::directions;
using trelvanto::transit::LatLng;
using trelvanto::transit::Place;
using Outcome = AddressLookup::Outcome;

namespace {

// The address server's answers: JSON, then the connection closed.
HttpServer::Reply addressReply(int status, QByteArray body)
{
    // The fields not named here, such as silent, endless and announced, keep their defaults, so
    // this is an ordinary finished answer.
    return {.status = status,
        .headers = {{"Content-Type", "application/json; charset=utf-8"}},
        .body = std::move(body),
        .close = true};
}

// An empty JSON list with status 200 is a search that worked and had no hit. parseSearchAnswer()
// must keep it apart from a failure: NoneFound, with an empty error.
HttpServer::Reply nothingFound()
{
    return addressReply(200, "[]");
}

// Builds a list of one result in the style of Nominatim's jsonv2, with lat and lon as quoted
// texts. displayName is pasted in without JSON escaping, so it must not hold a quote or a
// backslash. Seven decimals lose nothing here: 47.5021 is sent as "47.5021000" and reads back as
// the same double.
HttpServer::Reply addressFound(QByteArray const& displayName, double lat, double lon)
{
    return addressReply(200,
        "[{\"place_id\":1,\"licence\":\"Data (c) OpenStreetMap contributors\",\"osm_type\":\"node\",\"lat\":\""
            + QByteArray::number(lat, 'f', 7) + "\",\"lon\":\"" + QByteArray::number(lon, 'f', 7)
            + "\",\"category\":\"place\",\"type\":\"house\",\"place_rank\":30,\"importance\":0.1,"
              "\"addresstype\":\"place\",\"name\":\"\",\"display_name\":\""
            + displayName + "\",\"boundingbox\":[\"47.5\",\"47.6\",\"19.0\",\"19.1\"]}]");
}

// Keeps the connection open and says nothing.
HttpServer::Reply const noAnswer{.silent = true};

// A stand-in for the address finder's server on 127.0.0.1, which by default finds nothing.
class AddressServer : public HttpServer {
public:
    // A handler is in place from the start; a test that needs another reply replaces it with
    // setHandler() before its first request.
    AddressServer()
    {
        setHandler([](Request const&) { return nothingFound(); });
    }
};

// Must stay above `morning`, which copies it: globals of one file are initialized from top to
// bottom. If the system has no data for this zone, the object is invalid, which initTestCase()
// reports before any time is compared.
QTimeZone const budapest("Europe/Budapest");
// Half an hour before the feed's only trip at 08:00, on a day its calendar covers. Used as the
// clock, it makes the results independent of the day the tests run.
QDateTime const morning(QDate(2026, 12, 16), QTime(7, 30), budapest);

// One line, from a station's platform to a stop 1.1 km north; "Andrássy út 12" lies next to the
// stop, as far as the fake address server is concerned.
//
//   s0 "Vár állomás" [p1] --L1 08:00-08:10--> a2 "Kőbánya alsó"   (47.5100, 19.0000)
char const* const feed[][2] = {
    {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nT,Teszt,https://example.org,Europe/Budapest\n"},
    {"stops.txt",
        "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n"
        "s0,Vár állomás,47.5000,19.0000,1,\np1,Vár állomás,47.5000,19.0001,0,s0\n"
        "a2,Kőbánya alsó,47.5100,19.0000,0,\n"},
    {"routes.txt", "route_id,agency_id,route_short_name,route_type\nL1,T,1,3\n"},
    {"trips.txt", "route_id,service_id,trip_id\nL1,S,t1\n"},
    {"stop_times.txt",
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "t1,08:00:00,08:00:00,p1,1\nt1,08:10:00,08:10:00,a2,2\n"},
    {"calendar.txt",
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "S,1,1,1,1,1,1,1,20260101,20271231\n"},
};

// The server's spelling differs from the "Andrássy út 12" the tests ask for, so a name in an
// answer shows whether it came from the server or was copied from the request. These are UTF-8
// bytes, as the JSON body carries them.
QByteArray const andrassy = "Andrássy út 12., Budapest";
// About 22 m north and 22 m east of the stop a2 (47.5100, 19.0000), so a route to it can end with
// a short walk from that stop.
LatLng const nearKobanya{47.5102, 19.0003};

// Writes the feed as a plain folder of text files. False means that the folder or a file could not
// be made, or that a file was written short; files already written then stay behind.
bool writeFeed(QString const& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (auto const& [name, text] : feed) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        // qstrlen() counts bytes, as write() does. An accented letter is two bytes in UTF-8, so a
        // count of characters would not match.
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != static_cast<qint64>(qstrlen(text)))
            return false;
    }
    return true;
}

// Sets only the two texts. With no departure given, the time comes from the clock of the service
// or the `now` handed to the planner.
DirectionsRequest request(QString const& from, QString const& to)
{
    DirectionsRequest r;
    r.origin.address = from;
    r.destination.address = to;
    return r;
}

// Carries a failure of the waiting helper itself in the error field, where a test can print it;
// the outcome keeps its default.
AddressLookup failedLookup(char const* why)
{
    AddressLookup a;
    a.error = QString::fromLatin1(why);
    return a;
}

// Waits for one lookup's answer, which never comes before find() has returned.
AddressLookup lookUp(AddressFinder& finder, QString const& text, int waitMs = 10000)
{
    // The callback writes here through a reference and is tied to `context`, a local object like
    // this one.
    std::optional<AddressLookup> answer;
    QObject context;
    finder.find(text, &context, [&](AddressLookup const& a) { answer = a; });
    // An answer that is already here was delivered synchronously. Callers would then be called
    // back in the middle of their own call, so this counts as a failure even if the answer is
    // right.
    if (answer)
        return failedLookup("answered inside find()");
    // Runs the event loop, which the finder's network traffic and the server in this process both
    // need, and stops as soon as the answer is set.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, waitMs))
        return failedLookup("no answer");
    return answer.value_or(failedLookup("no answer"));
}

} // namespace

class AddressFinderTest : public QObject {
    Q_OBJECT

private:
    // Loaded once and const, so no test can change what the next one sees. If initTestCase()
    // fails, QTest skips the other slots, which therefore use it without a null check.
    std::shared_ptr<LoadedTimetable const> timetable_;
    // Keeps the feed's folder until the test object is destroyed, then removes it.
    QTemporaryDir dir_;

    DirectionsAnswer routeThrough(DirectionsService& service, DirectionsRequest const& r);

private slots:
    void initTestCase();
    void requestCarriesTheSearchSettings();
    void parsesAnswers_data();
    void parsesAnswers();
    void serverAnswers_data();
    void serverAnswers();
    void textsTravelEncodedAndUnchanged_data();
    void textsTravelEncodedAndUnchanged();
    void oneRequestPerSecondAndEachTextOnce();
    void serviceAsksOnlineOnlyForUnknownTexts_data();
    void serviceAsksOnlineOnlyForUnknownTexts();
    void serviceWithoutFinderStaysLocal();
    void finderGoneWhileLookingUp();
    void plannerPrefersTheTimetable();
    void planToolLooksUpAfterTheTimetable_data();
    void planToolLooksUpAfterTheTimetable();
};

void AddressFinderTest::initTestCase()
{
    // The zone and the folder are checked first, so that missing time-zone data shows up as that
    // and not as odd times in a later test.
    QVERIFY(budapest.isValid());
    QVERIFY(dir_.isValid());
    QVERIFY(writeFeed(dir_.filePath(QStringLiteral("feed"))));
    // The path picks the feed; a TimetableChoice without one stands for the built-in network.
    auto const loaded = loadChoice(TimetableChoice{dir_.filePath(QStringLiteral("feed"))});
    QVERIFY2(loaded.timetable, qPrintable(loaded.error));
    timetable_ = loaded.timetable;
}

// Sends one request and gives it 15 s, which leaves room for a lookup that runs into its timeout.
// Only the first answer is looked at, so no other request may be under way on the service. A
// timeout or an answer with another id gives a default DirectionsAnswer.
DirectionsAnswer AddressFinderTest::routeThrough(DirectionsService& service, DirectionsRequest const& r)
{
    // Attached before route(), so that the answer cannot slip past.
    QSignalSpy spy(&service, &DirectionsService::answered);
    auto const id = service.route(r);
    if (!spy.wait(15000))
        return {};
    auto answer = spy.front().front().value<DirectionsAnswer>();
    return answer.requestId == id ? answer : DirectionsAnswer{};
}

// Looks at the finder's defaults and at the URL it builds; nothing is sent.
void AddressFinderTest::requestCarriesTheSearchSettings()
{
    AddressFinder finder;
    QCOMPARE(finder.server(), QUrl(QStringLiteral("https://nominatim.openstreetmap.org")));
    QCOMPARE(finder.timeout(), 5000);

    // A base with a path of its own: "search" has to be added after "/nominatim" and must not
    // replace it.
    finder.setServer(QUrl(QStringLiteral("http://127.0.0.1:9/nominatim")));
    auto const url = finder.searchUrl(QStringLiteral("Andrássy út 12"));
    QCOMPARE(url.path(), QStringLiteral("/nominatim/search"));
    QUrlQuery const q(url);
    QCOMPARE(q.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
    // Without FullyDecoded, queryItemValue() may leave some escapes in the text.
    QCOMPARE(q.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Andrássy út 12"));
    QCOMPARE(q.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));
    QCOMPARE(q.queryItemValue(QStringLiteral("countrycodes")), QStringLiteral("hu"));
    QCOMPARE(q.queryItemValue(QStringLiteral("accept-language")), QStringLiteral("hu"));
    // Makes the viewbox a limit; without it Nominatim only prefers results inside the box.
    QCOMPARE(q.queryItemValue(QStringLiteral("bounded")), QStringLiteral("1"));
    // Left, top, right, bottom: a box that holds the whole city.
    auto const box = q.queryItemValue(QStringLiteral("viewbox"), QUrl::FullyDecoded).split(QLatin1Char(','));
    // QCOMPARE() leaves the test when it fails, so the four elements below are read only if they
    // exist.
    QCOMPARE(box.size(), 4);
    QVERIFY(box[0].toDouble() < 18.93 && box[2].toDouble() > 19.33);
    QVERIFY(box[1].toDouble() > 47.61 && box[3].toDouble() < 47.35);
}

// `lat` and `name` are compared only in rows with the outcome Found; the 0.0 and the empty name
// elsewhere are fillers. Outcomes travel as int and are cast back for the comparison.
void AddressFinderTest::parsesAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("lat");

    auto const found = addressFound(andrassy, 47.5, 19.06).body;
    QTest::newRow("found") << found << int(Outcome::Found) << QString::fromUtf8(andrassy) << 47.5;
    // Three rules in one row: plain numbers do as well as quoted ones, `name` stands in for a
    // missing display_name, and only the first result counts, so the latitude is 47.25 and not 1.
    QTest::newRow("numbers, no display name")
        << QByteArray(R"([{"lat":47.25,"lon":19.5,"name":"Fő utca"},{"lat":"1","lon":"2"}])") << int(Outcome::Found)
        << QStringLiteral("Fő utca") << 47.25;
    // White space around the list changes nothing: this is still "none found" and not a failure.
    QTest::newRow("none") << QByteArray(" [ ]\n") << int(Outcome::NoneFound) << QString() << 0.0;
    QTest::newRow("not JSON") << QByteArray("<html>Bad Gateway</html>") << int(Outcome::Failed) << QString() << 0.0;
    // Half of a good answer must fail as a whole, even though the latitude may already be readable
    // in it.
    QTest::newRow("cut short") << found.left(found.size() / 2) << int(Outcome::Failed) << QString() << 0.0;
    // No bytes at all is a failure, unlike the empty list above.
    QTest::newRow("empty") << QByteArray() << int(Outcome::Failed) << QString() << 0.0;
    QTest::newRow("refusal") << QByteArray(R"({"error":"Invalid parameter"})") << int(Outcome::Failed) << QString()
                             << 0.0;
    QTest::newRow("object") << QByteArray(R"({"lat":"47.5","lon":"19"})") << int(Outcome::Failed) << QString() << 0.0;
    QTest::newRow("list of texts") << QByteArray(R"(["Andrássy út"])") << int(Outcome::Failed) << QString() << 0.0;
    QTest::newRow("no position") << QByteArray(R"([{"display_name":"x"}])") << int(Outcome::Failed) << QString() << 0.0;
    QTest::newRow("position not a number")
        << QByteArray(R"([{"lat":"észak","lon":"19"}])") << int(Outcome::Failed) << QString() << 0.0;
    // A proper number, but no latitude: 147.5 is beyond 90.
    QTest::newRow("off the earth") << QByteArray(R"([{"lat":"147.5","lon":"19"}])") << int(Outcome::Failed) << QString()
                                   << 0.0;
    QTest::newRow("not finite") << QByteArray(R"([{"lat":"nan","lon":"19"}])") << int(Outcome::Failed) << QString()
                                << 0.0;
}

void AddressFinderTest::parsesAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QString, name);
    QFETCH(double, lat);
    auto const a = parseSearchAnswer(body);
    QCOMPARE(int(a.outcome), outcome);
    // An error text belongs to Failed alone; NoneFound leaves it empty.
    QCOMPARE(a.error.isEmpty(), outcome != int(Outcome::Failed));
    if (a.found()) {
        QCOMPARE(a.address.displayName, name);
        QCOMPARE(a.address.position.lat, lat);
        QCOMPARE(a.address.attribution, QStringLiteral("© OpenStreetMap-közreműködők"));
    }
}

// `error` is a part of the expected text and is matched with contains(), so the empty one in the
// rows without a failure matches whatever is there.
void AddressFinderTest::serverAnswers_data()
{
    QTest::addColumn<HttpServer::Reply>("reply");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("error");

    QTest::newRow("found") << addressFound(andrassy, 47.5021, 19.0612) << int(Outcome::Found) << QString();
    QTest::newRow("none") << nothingFound() << int(Outcome::NoneFound) << QString();
    QTest::newRow("malformed") << addressReply(200, "[{\"lat\": ") << int(Outcome::Failed)
                               << QStringLiteral("not JSON");
    QTest::newRow("500") << addressReply(500, "oops") << int(Outcome::Failed)
                         << QStringLiteral("the server answered HTTP 500 Internal Server Error");
    // The 0.3 s is the setTimeout(300) of serverAnswers(); the two have to change together.
    QTest::newRow("never answers") << noAnswer << int(Outcome::Failed) << QStringLiteral("no answer within 0.3 s");
    // Buffered whole, either would fill the memory before the time runs out.
    QTest::newRow("endless body") << HttpServer::Reply{.body = QByteArray(64 * 1024, ' '), .endless = true}
                                  << int(Outcome::Failed) << QStringLiteral("more than 1 MB");
    auto huge = addressFound(andrassy, 47.5021, 19.0612);
    // The body is a small, correct answer, so only the announced length can be what is refused.
    // The cast comes before the shift because 8 << 30, which is 2^33, does not fit a 32-bit int.
    huge.announced = qint64(8) << 30;
    QTest::newRow("announces 8 GB") << huge << int(Outcome::Failed) << QStringLiteral("more than 1 MB");
}

void AddressFinderTest::serverAnswers()
{
    QFETCH(HttpServer::Reply, reply);
    QFETCH(int, outcome);
    QFETCH(QString, error);
    AddressServer server;
    QVERIFY(server.listening());
    // The handler refers to `reply`, which is declared before the server and so outlives it.
    server.setHandler([&](HttpServer::Request const&) { return reply; });
    AddressFinder finder;
    finder.setServer(server.base());
    finder.setTimeout(300);
    QElapsedTimer took;
    took.start();
    auto const a = lookUp(finder, QStringLiteral("Andrássy út 12"));
    // Ten times the timeout. lookUp() alone would wait up to 10 s, so without this check an
    // endless body that is read for several seconds would go unnoticed.
    QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(int(a.outcome), outcome);
    QVERIFY2(a.error.contains(error), qPrintable(a.error));
    if (a.found()) {
        QCOMPARE(a.address.displayName, QString::fromUtf8(andrassy));
        QCOMPARE(a.address.position, (LatLng{47.5021, 19.0612}));
        QCOMPARE(a.address.attribution, AddressFinder::attribution());
    }
    // One request, never repeated on its own, naming the program.
    QTest::qWait(200);
    // The pause above gives a repeated request time to arrive; counting at once would miss it.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY2(server.requests().front().header("user-agent").startsWith("Trelvanto/0.5"),
        server.requests().front().header("user-agent"));
    // The server's base has no path here, so the search sits directly under the root.
    QCOMPARE(server.requests().front().url().path(), QStringLiteral("/search"));
    QCOMPARE(server.requests().front().item(QStringLiteral("format")), QStringLiteral("jsonv2"));
}

void AddressFinderTest::textsTravelEncodedAndUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("accents") << QStringLiteral("Őrház utca 3, Üllői út, Árpád híd");
    QTest::newRow("apostrophe and quotes") << QStringLiteral("O'Brien \"tér\" \\ 1");
    // Sent unescaped, this would end q after "Kis " and add a second limit of 50; the test
    // therefore also checks that limit is still 1.
    QTest::newRow("ampersand") << QStringLiteral("Kis & Nagy utca&limit=50");
    QTest::newRow("hash") << QStringLiteral("Fő utca #7");
    QTest::newRow("question mark") << QStringLiteral("Hol? utca?q=x");
    // This text already looks escaped. Its "%25" has to travel as "%2525": decoded once it is
    // "%25" again, decoded twice it would shrink to "%".
    QTest::newRow("plus, equals, percent") << QStringLiteral("a+b=c 100%25 /x");
    // Control characters, and letters of three and four bytes in UTF-8; the last one is a
    // surrogate pair in a QString.
    QTest::newRow("control and wide") << QStringLiteral("tab\there\nline 東京 😀");
}

void AddressFinderTest::textsTravelEncodedAndUnchanged()
{
    QFETCH(QString, text);
    AddressServer server;
    QVERIFY(server.listening());
    AddressFinder finder;
    finder.setServer(server.base());
    // The default handler finds nothing, so NoneFound shows that the request arrived and was
    // answered; a connection that failed would give Failed.
    QCOMPARE(int(lookUp(finder, text).outcome), int(Outcome::NoneFound));
    QCOMPARE(server.requests().size(), 1);
    auto const& r = server.requests().front();
    // On the wire only unreserved ASCII and escapes, so no character of the text can act as a
    // delimiter; decoded, the exact text.
    auto const raw = r.rawItem("q");
    // The pattern has no plus sign, so a space must be sent as %20. Hex digits must be upper case.
    QVERIFY2(QRegularExpression(QStringLiteral("^([A-Za-z0-9._~-]|%[0-9A-F]{2})+$"))
                 .match(QString::fromLatin1(raw))
                 .hasMatch(),
        raw.constData());
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(raw)), text);
    QCOMPARE(r.item(QStringLiteral("q")), text);
    QCOMPARE(r.item(QStringLiteral("limit")), QStringLiteral("1"));
    QCOMPARE(r.item(QStringLiteral("bounded")), QStringLiteral("1"));
    // The check above covers q alone; this one covers the rest of the request target.
    QVERIFY(!r.target.contains('#'));
}

// Three questions make two requests: the repeated text joins the one already on its way, and the
// other text waits until a second has passed. Later questions are answered from what the finder
// has kept.
void AddressFinderTest::oneRequestPerSecondAndEachTextOnce()
{
    AddressServer server;
    QVERIFY(server.listening());
    server.setHandler([](HttpServer::Request const& r) {
        return r.item(QStringLiteral("q")) == QLatin1String("nincs") ? nothingFound()
                                                                     : addressFound(andrassy, 47.5, 19.06);
    });
    AddressFinder finder;
    finder.setServer(server.base());
    QList<QString> order;
    QObject context;
    auto const ask = [&](QString const& text) {
        // `text` is copied because the callback runs after ask() has returned; `order` outlives
        // the wait and is taken by reference.
        finder.find(text, &context, [&order, text](AddressLookup const&) { order << text; });
    };
    // Two texts asked at once; the same text twice while it is on its way.
    ask(QStringLiteral("Andrássy út 12"));
    ask(QStringLiteral("nincs"));
    ask(QStringLiteral("Andrássy út 12"));
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
    // The third question shares the first one's answer and so overtakes "nincs", whose request had
    // to wait its turn.
    QCOMPARE(order,
        (QList<QString>{QStringLiteral("Andrássy út 12"), QStringLiteral("Andrássy út 12"), QStringLiteral("nincs")}));
    QCOMPARE(server.requests().size(), 2);
    // Measured where the requests arrive, not where they are sent.
    auto const gap = server.requests()[1].arrivedMs - server.requests()[0].arrivedMs;
    QVERIFY2(gap >= 1000, qPrintable(QStringLiteral("%1 ms between requests").arg(gap)));

    // Both answers, a place and none, are kept for the run.
    QCOMPARE(lookUp(finder, QStringLiteral("nincs")).outcome, Outcome::NoneFound);
    // lookUp() also fails if a kept answer is delivered inside find(), so answers from memory
    // follow the same order as those from the network.
    QCOMPARE(lookUp(finder, QStringLiteral("Andrássy út 12")).outcome, Outcome::Found);
    QCOMPARE(server.requests().size(), 2);
    // The finder's own count agrees with the server's: answers it had kept do not count as
    // requests.
    QCOMPARE(finder.requestsSent(), 2);
}

// `requests` is how many lookups may reach the server, 0 where the timetable settles both ends.
// `message` is the start of the expected text. The two place sources are compared only for answers
// that are OK, so they are fillers in the other rows.
void AddressFinderTest::serviceAsksOnlineOnlyForUnknownTexts_data()
{
    QTest::addColumn<DirectionsRequest>("request");
    QTest::addColumn<HttpServer::Reply>("reply");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("origin");      // PlaceSource
    QTest::addColumn<int>("destination"); // PlaceSource

    auto const found = addressFound(andrassy, nearKobanya.lat, nearKobanya.lon);
    auto const never = noAnswer;
    auto const r
        = [](char const* from, char const* to) { return request(QString::fromUtf8(from), QString::fromUtf8(to)); };
    int const station = int(PlaceSource::Station), stop = int(PlaceSource::Stop),
              online = int(PlaceSource::AddressFinder), coords = int(PlaceSource::Coordinates);

    QTest::newRow("stop and station stay local")
        << r("Vár állomás", "Kőbánya alsó") << found << 0 << "OK" << QString() << station << stop;
    // Part of a name, in another case, is enough for the timetable to know the place; the server
    // would have had an answer ready, and must not be asked.
    QTest::newRow("a part of a stop name stays local")
        << r("vár", "Kőbánya") << found << 0 << "OK" << QString() << station << stop;
    QTest::newRow("coordinates stay local")
        << r("Vár állomás", "47.5101, 19.0001") << found << 0 << "OK" << QString() << station << coords;
    // Nothing to look up in a blank text. The message says "stop or station" without "or address",
    // because no address was searched for.
    QTest::newRow("blank stays local") << r("Vár állomás", " \t ") << found << 0 << "NOT_FOUND"
                                       << "no stop or station matches the destination \" \t \"" << 0 << 0;
    QTest::newRow("address found") << r("Vár állomás", "Andrássy út 12") << found << 1 << "OK" << QString() << station
                                   << online;
    // One lookup, and the two ends are then one place.
    QTest::newRow("one lookup for both ends") << r("Andrássy út 12", "Andrássy út 12") << found << 1 << "ZERO_RESULTS"
                                              << "the origin and the destination are one place" << online << online;
    // After a lookup without a hit the message does say "or address", and the failure stays
    // NOT_FOUND.
    QTest::newRow("none found") << r("Sehol utca 1", "Kőbánya alsó") << nothingFound() << 1 << "NOT_FOUND"
                                << "no stop, station or address matches the origin \"Sehol utca 1\"" << 0 << 0;
    // A lookup that failed is told apart from one that found nothing: the message gives the
    // reason, since the address may well exist.
    QTest::newRow("malformed") << r("Vár állomás", "Sehol utca 1") << addressReply(200, "[{") << 1 << "NOT_FOUND"
                               << "the destination \"Sehol utca 1\" could not be looked up: the answer is not JSON" << 0
                               << 0;
    QTest::newRow("500") << r("Sehol utca 1", "Kőbánya alsó") << addressReply(500, {}) << 1 << "NOT_FOUND"
                         << "the origin \"Sehol utca 1\" could not be looked up: the server answered HTTP 500" << 0
                         << 0;
    // The 0.5 s is the setTimeout(500) of the test below.
    QTest::newRow("timeout")
        << r("Sehol utca 1", "Kőbánya alsó") << never << 1 << "NOT_FOUND"
        << "the origin \"Sehol utca 1\" could not be looked up: 127.0.0.1 gave no answer within 0.5 s" << 0 << 0;
}

void AddressFinderTest::serviceAsksOnlineOnlyForUnknownTexts()
{
    QFETCH(DirectionsRequest, request);
    QFETCH(HttpServer::Reply, reply);
    QFETCH(int, requests);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(int, origin);
    QFETCH(int, destination);

    AddressServer server;
    QVERIFY(server.listening());
    server.setHandler([&](HttpServer::Request const&) { return reply; });
    AddressFinder finder;
    finder.setServer(server.base());
    finder.setTimeout(500);
    // Declared after the finder, so it is destroyed first and its pointer to the finder stays
    // valid for as long as it lives.
    DirectionsService service;
    service.setTimetable(timetable_);
    service.setClock([] { return morning; });
    service.setAddressFinder(&finder);

    auto const a = routeThrough(service, request);
    QCOMPARE(statusName(a.status), status);
    QVERIFY2(a.message.startsWith(message), qPrintable(a.message));
    QCOMPARE(server.requests().size(), requests);
    if (a.ok()) {
        QCOMPARE(int(a.originPlacedBy.source), origin);
        QCOMPARE(int(a.destinationPlacedBy.source), destination);
        // The attribution is shown for places from the online search and must be empty for those
        // from the timetable or from coordinates.
        for (auto const* placed : {&a.originPlacedBy, &a.destinationPlacedBy})
            QCOMPARE(placed->attribution.isEmpty(), placed->source != PlaceSource::AddressFinder);
        if (destination == int(PlaceSource::AddressFinder)) {
            // Name and position are the server's, not the text typed, and the place is a point to
            // walk to, not a group of stops.
            QCOMPARE(a.destination.name, andrassy.toStdString());
            QCOMPARE(a.destination.position, nearKobanya);
            QCOMPARE(a.destination.kind, Place::Kind::Position);
        }
    } else if (!a.onePlace) {
        // Two ends at one place leave no end unknown, hence the condition above. In the other
        // failing rows exactly one end is.
        QCOMPARE(a.notFound.size(), 1);
        QVERIFY(message.contains(a.notFound.front().address));
        // "no stop ..." means that nothing matched and leaves lookupError empty; a lookup that
        // failed gives a message starting with "the " and has its reason here.
        QCOMPARE(a.notFound.front().lookupError.isEmpty(), message.startsWith(QLatin1String("no ")));
    }
}

// The finder is optional: without one, the service answers from the timetable alone and its
// message does not mention addresses.
void AddressFinderTest::serviceWithoutFinderStaysLocal()
{
    DirectionsService service;
    QVERIFY(!service.addressFinder());
    service.setTimetable(timetable_);
    service.setClock([] { return morning; });
    auto const a = routeThrough(service, request(QStringLiteral("Andrássy út 12"), QStringLiteral("Kőbánya alsó")));
    QCOMPARE(statusName(a.status), QStringLiteral("NOT_FOUND"));
    QCOMPARE(a.message, QStringLiteral("no stop or station matches the origin \"Andrássy út 12\""));
}

void AddressFinderTest::finderGoneWhileLookingUp()
{
    AddressServer server;
    QVERIFY(server.listening());
    server.setHandler([](HttpServer::Request const&) { return noAnswer; });
    // On the heap, so that the test can destroy it while the service still holds its pointer.
    auto finder = std::make_unique<AddressFinder>();
    finder->setServer(server.base());
    DirectionsService service;
    service.setTimetable(timetable_);
    service.setAddressFinder(finder.get());
    QSignalSpy spy(&service, &DirectionsService::answered);
    service.route(request(QStringLiteral("Andrássy út 12"), QStringLiteral("Kőbánya alsó")));
    // Only once the request has arrived is the lookup surely under way; destroying the finder
    // earlier would test something else.
    QTRY_COMPARE(server.requests().size(), 1);
    finder.reset();
    // The waiting request must still be answered, and only after reset() has returned: wait()
    // counts signals that come from now on.
    QVERIFY(spy.wait(10000));
    auto const a = spy.front().front().value<DirectionsAnswer>();
    QCOMPARE(statusName(a.status), QStringLiteral("NOT_FOUND"));
    QCOMPARE(a.notFound.front().lookupError, QStringLiteral("the address finder was closed"));
    // The service has dropped its pointer by itself; nobody called setAddressFinder() again.
    QVERIFY(!service.addressFinder());
}

void AddressFinderTest::plannerPrefersTheTimetable()
{
    // What the service learned online counts only where the timetable knows no place.
    AddressLookup elsewhere;
    // Plants the result of a lookup in the request, as if it had been made, so the planner's
    // choice is tested without service or server. Its name begins like the real stop's.
    elsewhere.outcome = Outcome::Found;
    elsewhere.address
        = FoundAddress{QStringLiteral("Kőbánya alsó utca, Budapest"), nearKobanya, AddressFinder::attribution()};
    auto r = request(QStringLiteral("Vár állomás"), QStringLiteral("Kőbánya alsó"));
    r.origin.online = elsewhere;
    r.destination.online = elsewhere;
    Planner planner;
    auto const a = planner.plan(timetable_, r, morning);
    QCOMPARE(statusName(a.status), QStringLiteral("OK"));
    QCOMPARE(a.origin.name, std::string("Vár állomás"));
    // Stops, not Position: the text matched the timetable, and the planted address was passed
    // over.
    QCOMPARE(a.destination.kind, Place::Kind::Stops);
    QCOMPARE(a.destinationPlacedBy.source, PlaceSource::Stop);
    QVERIFY(a.destinationPlacedBy.attribution.isEmpty());

    // An end without text is a position, whatever was looked up.
    auto blank = request(QString(), QStringLiteral("Kőbánya alsó"));
    // 11 m north of the station, while the planted address is beside the other stop; the position
    // in the answer shows which was used.
    blank.origin.position = LatLng{47.5001, 19.0};
    blank.origin.online = elsewhere;
    auto const b = planner.plan(timetable_, blank, morning);
    QCOMPARE(statusName(b.status), QStringLiteral("OK"));
    QCOMPARE(b.originPlacedBy.source, PlaceSource::Coordinates);
    QCOMPARE(b.origin.position, (LatLng{47.5001, 19.0}));
}

void AddressFinderTest::planToolLooksUpAfterTheTimetable_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told"); // on the standard error

    QTest::newRow("address") << QStringLiteral("Andrássy út 12") << 1 << 0
                             << QStringLiteral("\"Andrássy út 12\" is Andrássy út 12., Budapest (47.5068, 19.0595), "
                                               "© OpenStreetMap-közreműködők");
    // The built-in network knows this name, so the tool makes no request.
    QTest::newRow("stop name") << QStringLiteral("Deák Ferenc tér") << 0 << 0 << QString();
    QTest::newRow("none") << QStringLiteral("nincs utca & #?") << 1 << 1
                          << QStringLiteral("no stop, station or address matches the origin \"nincs utca & #?\"");
    QTest::newRow("blank") << QStringLiteral("  ") << 0 << 1 << QStringLiteral("no stop or station matches");
    // The handler below answers texts beginning with "hiba" with status 500, and those beginning
    // with "nincs" with an empty list.
    QTest::newRow("500") << QStringLiteral("hibaxyz utca") << 1 << 1
                         << QStringLiteral(
                                "the origin \"hibaxyz utca\" could not be looked up: the server answered HTTP 500");
}

void AddressFinderTest::planToolLooksUpAfterTheTimetable()
{
    QFETCH(QString, from);
    QFETCH(int, requests);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    AddressServer server;
    QVERIFY(server.listening());
    server.setHandler([](HttpServer::Request const& r) {
        auto const q = r.item(QStringLiteral("q"));
        if (q.startsWith(QLatin1String("nincs")))
            return nothingFound();
        if (q.startsWith(QLatin1String("hiba")))
            return addressReply(500, {});
        return addressFound(andrassy, 47.5068, 19.0595);
    });
    QProcess plan;
    // Attached before the start, so that a tool that ends quickly is still noticed.
    QSignalSpy finished(&plan, &QProcess::finished);
    // The server answers from this event loop, so the tool is waited for with the loop running.
    plan.start(QStringLiteral(TRELVANTO_PLAN_TOOL),
        {QStringLiteral("--feed"), QStringLiteral("builtin"), QStringLiteral("--from"), from, QStringLiteral("--to"),
            QStringLiteral("Keleti pu."), QStringLiteral("--depart"), QStringLiteral("10:00"),
            QStringLiteral("--address-server"), server.base().toString()});
    QVERIFY2(plan.waitForStarted(), qPrintable(plan.errorString()));
    QVERIFY(finished.wait(30000));
    // Reading empties the buffer, so the text is kept for the messages and the check below.
    auto const err = QString::fromUtf8(plan.readAllStandardError());
    // The exit code means something only after a normal exit, so this comes first.
    QCOMPARE(plan.exitStatus(), QProcess::NormalExit);
    QVERIFY2(plan.exitCode() == exitCode, qPrintable(err));
    QCOMPARE(server.requests().size(), requests);
    QVERIFY2(err.contains(told), qPrintable(err));
    if (exitCode == 0)
        QVERIFY(plan.readAllStandardOutput().startsWith("Journey 1:"));
}

// Runs the class under a QCoreApplication: an event loop, but no display needed. The .moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(AddressFinderTest)
#include "addressfinder_test.moc"

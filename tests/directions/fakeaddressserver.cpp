/*
 * Answers HTTP requests on the loopback interface for tests. Each connection's bytes go to serve,
 * which gathers them until the blank line that ends the head, records the request, asks the
 * current handler for a reply and writes it. A test reads the address from base, sets a handler
 * before the requests it should answer, and later looks at the recorded list. The work runs from
 * socket signals, so the test needs a running event loop.
 */
#include "fakeaddressserver.h"

#include <QTcpSocket>
#include <QUrlQuery>

// Cuts the value out without decoding it, so a test can check the encoding itself: for
// "/s?q=a%20b&n=1" the key "q" gives "a%20b", where item gives "a b". A missing key and an empty
// value both come back empty.
QByteArray FakeAddressServer::Request::rawItem(QByteArray const& key) const
{
    auto const q = target.indexOf('?');
    if (q < 0)
        return {};
    // The '=' belongs to the match, so that "q" does not pick up "qx=1".
    for (auto const& pair : target.mid(q + 1).split('&'))
        if (pair.startsWith(key + '='))
            return pair.mid(key.size() + 1);
    return {};
}

QString FakeAddressServer::Request::item(QString const& key) const
{
    return QUrlQuery(url()).queryItemValue(key, QUrl::FullyDecoded);
}

FakeAddressServer::Reply FakeAddressServer::found(QByteArray const& displayName, double lat, double lon)
{
    // displayName goes into the JSON text as it is, so the caller must escape quotes and
    // backslashes.
    return {200,
        "[{\"place_id\":1,\"licence\":\"Data (c) OpenStreetMap contributors\",\"osm_type\":\"node\",\"lat\":\""
            + QByteArray::number(lat, 'f', 7) + "\",\"lon\":\"" + QByteArray::number(lon, 'f', 7)
            + "\",\"category\":\"place\",\"type\":\"house\",\"place_rank\":30,\"importance\":0.1,"
              "\"addresstype\":\"place\",\"name\":\"\",\"display_name\":\""
            + displayName + "\",\"boundingbox\":[\"47.5\",\"47.6\",\"19.0\",\"19.1\"]}]",
        false};
}

FakeAddressServer::FakeAddressServer(QObject* parent) : QObject(parent)
{
    handler_ = [](Request const&) { return none(); };
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, hence the loop.
        while (auto* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
    // With no port given the system picks a free one, which base then reads back.
    server_.listen(QHostAddress::LocalHost);
    clock_.start();
}

QUrl FakeAddressServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void FakeAddressServer::serve(QTcpSocket* socket)
{
    // The whole head first; a GET has no body.
    auto head = socket->property("head").toByteArray() + socket->readAll();
    // A head may arrive in pieces; the property carries what has come so far to the next call.
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("served").toBool())
        return;
    // Set before the handler runs, so later bytes on this connection bring no second answer.
    socket->setProperty("served", true);

    Request request;
    request.arrivedMs = clock_.elapsed();
    auto const lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    auto const requestLine = lines.front().trimmed().split(' ');
    request.target = requestLine.value(1);
    for (auto const& line : lines)
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    // Recorded before the handler is asked, so a request that never gets a reply still counts.
    requests_.push_back(request);

    auto const reply = handler_(request);
    if (reply.never)
        return;
    QByteArray const reason = reply.status == 200 ? "OK" : reply.status == 500 ? "Internal Server Error" : "Error";
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason
        + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

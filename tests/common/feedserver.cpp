/*
 * Plays a small HTTP server on the loopback address, whose replies can also be slow, cut short or
 * stalled. Bytes from a connection go to serve(), which gathers a request head, records it, asks
 * the handler for a reply and writes that at once or through trickle(). Without a handler the
 * answer is 404, so one has to be set before the first request.
 */
#include "common/feedserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

FeedServer::FeedServer(QObject* parent) : QObject(parent)
{
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections.
        while (auto* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FeedServer::url(QString const& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void FeedServer::serve(QTcpSocket* socket)
{
    // A head can arrive in pieces; what has come so far waits in a property of its own socket, so
    // connections don't mix.
    auto buffer = socket->property("buffer").toByteArray() + socket->readAll();
    auto const end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", buffer.mid(end + 4));
    auto const lines = buffer.left(end).split('\n');
    Request request;
    request.target = lines.front().split(' ').value(1);
    for (auto const& line : lines.mid(1)) {
        auto const colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    requests_ << request;
    auto const reply = handler_ ? handler_(request) : Reply{404, {}, {}, -1};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reply.phrase + "\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head
        += "Content-Length: " + QByteArray::number(reply.announced >= 0 ? reply.announced : reply.body.size()) + "\r\n";
    if (reply.close)
        head += "Connection: close\r\n";
    socket->write(head + "\r\n");
    // The length sent above still counts the whole body: with 1000 bytes and stallAfter 400, the
    // client gets 400 and waits for the rest.
    auto const body = reply.stallAfter < 0 ? reply.body : reply.body.left(reply.stallAfter);
    if (reply.trickleMs > 0)
        return trickle(socket, body, reply.trickleMs);
    socket->write(body);
    // A body shorter than announced ends with the connection, as a server that died would end it.
    if (reply.close || (reply.announced >= 0 && reply.announced != reply.body.size()))
        socket->disconnectFromHost();
}

void FeedServer::trickle(QTcpSocket* socket, QByteArray rest, int intervalMs)
{
    if (rest.isEmpty())
        return;
    // The client may hang up between two bytes, and the socket then deletes itself; the guarded
    // pointer turns null and the sending ends.
    QPointer<QTcpSocket> alive(socket);
    socket->write(rest.left(1));
    QTimer::singleShot(intervalMs, this, [this, alive, rest, intervalMs] {
        if (alive)
            trickle(alive, rest.mid(1), intervalMs);
    });
}

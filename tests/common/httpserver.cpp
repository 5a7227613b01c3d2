/*
 * Takes HTTP requests out of each connection's byte stream, records them and writes back whatever
 * the handler returned. Bytes go from the socket into read(), which cuts out complete requests and
 * calls the handler. The reply then goes to answer(), at once or after its delay, and the body
 * leaves through send() or sendForEver(). Sockets and timers share one count of requests in
 * flight: read() raises it, and answer() lowers it, or the delayed call does when its socket has
 * gone.
 */
#include "common/httpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The test's requests are small: a head that grows past this is an error of the test.
constexpr qsizetype maxHead = 64 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Compares undecoded bytes, so the key must be given as it is encoded in the target. The first
// match wins: "/x?a=1%202&a=3" gives "1%202" for "a". An absent key and an empty value both give
// an empty result.
QByteArray HttpServer::Request::rawItem(QByteArray const& key) const
{
    auto const q = target.indexOf('?');
    if (q < 0)
        return {};
    for (auto const& pair : target.mid(q + 1).split('&'))
        if (pair.startsWith(key + '='))
            return pair.mid(key.size() + 1);
    return {};
}

QString HttpServer::Request::item(QString const& key) const
{
    return QUrlQuery(url()).queryItemValue(key, QUrl::FullyDecoded);
}

HttpServer::Reply HttpServer::Reply::answering(Request const& request) const
{
    auto const value = [this](QByteArray const& name) {
        for (auto const& [n, v] : headers)
            if (n.toLower() == name)
                return v;
        return QByteArray();
    };
    QByteArray const etag = value("etag");
    QByteArray const lastModified = value("last-modified");
    QByteArray const ifNoneMatch = request.header("if-none-match");
    // If-None-Match decides alone when present; the date counts only without it. Both are compared
    // byte for byte, so a list of tags or the same date written differently gets the full reply.
    bool const unchanged = !ifNoneMatch.isEmpty()
        ? !etag.isEmpty() && ifNoneMatch == etag
        : !lastModified.isEmpty() && request.header("if-modified-since") == lastModified;
    if (!unchanged)
        return *this;
    Reply notModified = *this;
    notModified.status = 304;
    notModified.body.clear();
    notModified.stallAfter = -1;
    return notModified;
}

HttpServer::HttpServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = server_.nextPendingConnection()) {
            // Deletion waits for the event loop, so a socket aborted inside read() or answer() is
            // still valid until they return.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::disconnected, this, &HttpServer::connectionClosed);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    });
    // With no port given the system picks a free one, which base() reads back.
    server_.listen(QHostAddress::LocalHost);
    clock_.start();
}

QUrl HttpServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

QUrl HttpServer::url(QString const& path) const
{
    return QUrl(base().toString() + path);
}

void HttpServer::read(QTcpSocket* socket)
{
    // A request may come in several pieces, or several in one, so the unused rest is kept on the
    // socket between calls.
    auto buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
        auto const lines = buffer.left(end).split('\n');
        Request request;
        request.arrivedMs = clock_.elapsed();
        auto const requestLine = lines.front().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (auto const& line : lines.mid(1)) {
            auto const colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A body, where one is sent, belongs to the request and is not kept.
        auto const length = request.headers.value("content-length").toLongLong();
        // Until the body is complete nothing is recorded, and the head is parsed again when more
        // arrives. With end at 96 and a Content-Length of 10, 110 bytes are needed. A missing
        // length counts as 0.
        if (buffer.size() < end + 4 + length)
            break;
        buffer.remove(0, end + 4 + length);

        requests_ << request;
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        auto const reply = handler_ ? handler_(request) : Reply{.status = 404};
        // A silent request stays counted as in flight.
        if (reply.silent)
            continue;
        if (reply.delayMs <= 0) {
            answer(socket, reply);
            continue;
        }
        // The client may hang up during the delay and the socket be deleted; the pointer is then
        // null and only the count is lowered.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                answer(guard, reply);
            else
                --inFlight_;
        });
    }
    if (buffer.size() > maxHead) {
        qWarning("HttpServer: a request head of more than %lld bytes", qlonglong(maxHead));
        socket->abort();
        return;
    }
    socket->setProperty("buffer", buffer);
}

// Keeps a little of the body in the socket's buffer for as long as the connection lasts.
void HttpServer::sendForEver(QTcpSocket* socket, QByteArray const& body)
{
    // Tops up to about 256 KiB unsent, so memory stays bounded. An empty body would loop here for
    // ever, hence the spaces answer() puts in its place.
    auto const refill = [socket, body] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
            socket->write(body);
    };
    refill();
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
}

void HttpServer::answer(QTcpSocket* socket, Reply const& reply)
{
    --inFlight_;
    if (reply.drop) {
        socket->abort();
        return;
    }
    if (!reply.raw.isEmpty()) {
        send(socket, reply.raw, reply, true);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + (reply.phrase.isEmpty() ? reason(reply.status) : reply.phrase) + "\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.endless) {
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        sendForEver(socket, reply.body.isEmpty() ? QByteArray(4096, ' ') : reply.body);
        return;
    }
    if (reply.status != 304)
        head += "Content-Length: " + QByteArray::number(reply.announced >= 0 ? reply.announced : reply.body.size())
            + "\r\n";
    if (reply.close)
        head += "Connection: close\r\n";
    socket->write(head + "\r\n");
    // The announced length is still the whole body's: with 100 bytes and stallAfter 40, the client
    // is promised 100 and gets 40.
    QByteArray const body = reply.stallAfter < 0 ? reply.body : reply.body.left(reply.stallAfter);
    // A body shorter than announced ends with the connection, as a server that died would end it.
    bool const hangUp = reply.close || (reply.announced >= 0 && reply.announced != reply.body.size());
    send(socket, body, reply, hangUp);
}

void HttpServer::send(QTcpSocket* socket, QByteArray const& body, Reply const& reply, bool hangUp)
{
    if (reply.chunkBytes > 0 && reply.chunkMs > 0) {
        // As the socket's child the timer ends with it. Ten bytes in pieces of 4 go out as 4, 4
        // and 2, the first after one interval.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, reply, hangUp, sent = qsizetype(0)]() mutable {
            socket->write(body.mid(sent, reply.chunkBytes));
            sent += reply.chunkBytes;
            if (sent >= body.size()) {
                timer->stop();
                if (hangUp)
                    socket->disconnectFromHost();
            }
        });
        timer->start(reply.chunkMs);
        return;
    }
    socket->write(body);
    // Bytes already queued are still sent before the connection closes, unlike with abort().
    if (hangUp)
        socket->disconnectFromHost();
}

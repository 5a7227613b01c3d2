#include "common/feedserver.h"

#include <QTcpSocket>

FeedServer::FeedServer(QObject* parent) : QObject(parent)
{
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head);
    socket->write(reply.stallAfter < 0 ? reply.body : reply.body.left(reply.stallAfter));
}

#include "tileserver.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TestTileServer::TestTileServer(Mode mode, QColor color, QObject* parent) : QTcpServer(parent), mode_(mode)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer(&png_);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
    listen(QHostAddress::LocalHost, 0);
}

QString TestTileServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void TestTileServer::serve(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
        QByteArray const head = buffer.left(end);
        buffer.remove(0, end + 4);
        QList<QByteArray> const lines = head.split('\n');
        QList<QByteArray> const requestLine = lines.value(0).trimmed().split(' ');
        paths << QString::fromLatin1(requestLine.value(1));
        QString agent;
        QByteArray condition;
        for (auto const& line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                agent = QString::fromLatin1(line.mid(11).trimmed());
            if (line.toLower().startsWith("if-none-match:"))
                condition = line.mid(14).trimmed();
        }
        userAgents << agent;
        ifNoneMatch << QString::fromLatin1(condition);
        bool const notModified = !etag.isEmpty() && condition == etag;
        ++inFlight_;
        maxInFlight = std::max(maxInFlight, inFlight_);
        emit requested();
        if (mode_ == Mode::Silent)
            continue; // holds the request open for ever
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answerDelayMs, this, [this, guard, notModified] {
            --inFlight_;
            if (guard)
                answer(guard, notModified);
        });
    }
}

void TestTileServer::answer(QTcpSocket* socket, bool notModified)
{
    QByteArray const tags = extraHeaders + (etag.isEmpty() ? QByteArray() : "ETag: " + etag + "\r\n");
    switch (mode_) {
    case Mode::Png:
        if (notModified)
            socket->write("HTTP/1.1 304 Not Modified\r\n" + tags + "\r\n");
        else
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + tags
                + "Content-Length: " + QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
        break;
    case Mode::Status500:
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!");
        break;
    case Mode::Status404:
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        break;
    case Mode::CloseConnection:
        socket->abort();
        break;
    case Mode::Silent:
        break;
    case Mode::MidTile:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png_.size())
            + "\r\n\r\n" + png_.left(png_.size() / 2));
        socket->disconnectFromHost();
        break;
    case Mode::Slow: {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png_.size())
            + "\r\n\r\n");
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent = qsizetype(0)]() mutable {
            socket->write(png_.mid(sent, slowChunkBytes));
            sent += slowChunkBytes;
            if (sent >= png_.size())
                timer->stop();
        });
        timer->start(slowChunkMs);
        break;
    }
    }
}

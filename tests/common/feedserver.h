#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// A timetable source of the test's own on 127.0.0.1: records each request's headers and answers
// as the test says, also with a body that stops halfway and never ends, that trickles, that is
// shorter than announced, or on a connection that closes after each reply (no keep-alive).
// Redirect chains are the handler's: a 3xx with a Location, per request target.
class FeedServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };
    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 stallAfter = -1; // send this many bytes of the body, then nothing more
        // ---- what real servers also do (the keeper's fault table)
        bool close = false;           // "Connection: close" and the connection closed after the reply
        qint64 announced = -1;        // Content-Length to announce instead of the body's (a lie when shorter)
        int trickleMs = 0;            // send the body one byte at a time, this far apart
        QByteArray phrase = "Status"; // the status line's reason phrase
    };
    using Handler = std::function<Reply(Request const&)>;

    explicit FeedServer(QObject* parent = nullptr);
    [[nodiscard]] bool listening() const { return server_.isListening(); }
    [[nodiscard]] QUrl url(QString const& path = QStringLiteral("/feed.zip")) const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    [[nodiscard]] QList<Request> const& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, QByteArray rest, int intervalMs);

    QTcpServer server_;
    Handler handler_;
    QList<Request> requests_;
};

// Replies go into tables of test cases.
Q_DECLARE_METATYPE(FeedServer::Reply)

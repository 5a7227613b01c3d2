#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

// The tests' HTTP server on 127.0.0.1: records every request and answers each as the test's
// handler says, also in the ways a real server fails: a body that stops halfway and never ends,
// no answer at all, an answer late or in slow pieces, a closed or dropped connection, a body
// shorter than its Content-Length, a reason phrase of its own, a body without end. Redirect chains are the handler's:
// a 3xx with a Location, per request target. Keeps a
// connection open for further requests unless the reply says otherwise. Without a handler every
// request gets 404.
class HttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // as it came on the request line, still encoded
        QMap<QByteArray, QByteArray> headers; // names in lower case
        qint64 arrivedMs = 0;                 // since the server started

        [[nodiscard]] QByteArray header(QByteArray const& name) const { return headers.value(name.toLower()); }
        [[nodiscard]] QUrl url() const { return QUrl::fromEncoded(target, QUrl::StrictMode); }
        [[nodiscard]] QString path() const { return url().path(); }
        // A query value exactly as it travelled, and decoded.
        [[nodiscard]] QByteArray rawItem(QByteArray const& key) const;
        [[nodiscard]] QString item(QString const& key) const;
    };

    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers{}; // Content-Length is added
        QByteArray body{};
        qint64 stallAfter = -1; // send this many bytes of the body, then nothing more
        bool silent = false;    // say nothing at all and keep the connection open
        bool close = false;     // close the connection once the reply is written
        bool drop = false;      // drop the connection instead of answering
        int delayMs = 0;        // wait this long before answering
        int chunkBytes = 0;     // with chunkMs: the body in pieces of this size...
        int chunkMs = 0;        // ...one every this many milliseconds
        qint64 announced = -1;  // the Content-Length to announce instead of the body's (a lie if shorter)
        QByteArray phrase{};    // the status line's reason phrase instead of the usual one
        bool endless = false;   // no Content-Length: the body over and over until the client hangs up
        QByteArray raw{};       // sent as it stands instead of status line, headers and body (in pieces
                                // with chunkBytes and chunkMs), then the connection is closed

        // 304 Not Modified when the request's If-None-Match or If-Modified-Since matches the
        // reply's ETag or Last-Modified, else the reply itself.
        [[nodiscard]] Reply answering(Request const& request) const;
    };
    using Handler = std::function<Reply(Request const&)>;

    static Reply redirect(int status, QByteArray const& location)
    {
        return {.status = status, .headers = {{"Location", location}}};
    }

    explicit HttpServer(QObject* parent = nullptr);
    [[nodiscard]] bool listening() const { return server_.isListening(); }
    [[nodiscard]] quint16 port() const { return server_.serverPort(); }
    // http://127.0.0.1:port, and with a path.
    [[nodiscard]] QUrl base() const;
    [[nodiscard]] QUrl url(QString const& path) const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Stops listening; connections already open stay.
    void close() { server_.close(); }

    [[nodiscard]] QList<Request> const& requests() const { return requests_; }
    // The most requests received and not yet answered at one time.
    [[nodiscard]] int maxInFlight() const { return maxInFlight_; }

signals:
    // A client hung up (or the server did, as a reply asked).
    void connectionClosed();

private:
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Reply const& reply);
    static void sendForEver(QTcpSocket* socket, QByteArray const& body);
    // Writes bytes, in the reply's pieces if it has them, and hangs up after the last when asked.
    static void send(QTcpSocket* socket, QByteArray const& bytes, Reply const& reply, bool hangUp);

    QTcpServer server_;
    QElapsedTimer clock_;
    Handler handler_;
    QList<Request> requests_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

// Replies go into tables of test cases.
Q_DECLARE_METATYPE(HttpServer::Reply)

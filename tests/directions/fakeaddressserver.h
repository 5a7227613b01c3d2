#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// A stand-in for the address finder's server on 127.0.0.1: records each request as it arrives
// and answers it as the test says.
class FakeAddressServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray target; // as it came on the request line, still encoded
        QByteArray userAgent;
        qint64 arrivedMs = 0; // since the server started
        [[nodiscard]] QUrl url() const { return QUrl::fromEncoded(target, QUrl::StrictMode); }
        // A query value exactly as it travelled, and decoded.
        [[nodiscard]] QByteArray rawItem(QByteArray const& key) const;
        [[nodiscard]] QString item(QString const& key) const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        bool never = false; // keep the connection open and say nothing
    };
    using Handler = std::function<Reply(Request const&)>;

    static Reply found(QByteArray const& displayName, double lat, double lon);
    static Reply none() { return {200, "[]", false}; }

    explicit FakeAddressServer(QObject* parent = nullptr);
    [[nodiscard]] bool listening() const { return server_.isListening(); }
    [[nodiscard]] QUrl base() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    [[nodiscard]] QList<Request> const& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QElapsedTimer clock_;
    Handler handler_;
    QList<Request> requests_;
};

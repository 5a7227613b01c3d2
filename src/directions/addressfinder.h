#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "directions/directions.h"
#endif

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#ifndef Q_MOC_RUN
#include <deque>
#include <functional>
#endif

class QNetworkAccessManager;
class QNetworkReply;

namespace trelvanto::directions {

// The first result of an answer of the search interface in its "jsonv2" form, none, or why the
// answer is not one.
AddressLookup parseSearchAnswer(QByteArray const& body);

// Street addresses through an online address finder (the OpenStreetMap search interface). Keeps to
// the service's usage policy: the program names itself, one request at a time and never two
// within a second, nothing asked again on its own, and each answer kept for the rest of the run.
// Lives on one thread with an event loop; answers arrive on it.
class AddressFinder : public QObject {
    Q_OBJECT

public:
    static constexpr char const* defaultServer = "https://nominatim.openstreetmap.org";
    static constexpr int defaultTimeoutMs = 5000;
    // A little over the policy's one second, so that no jitter on the way brings two requests
    // closer together at the server.
    static constexpr int spacingMs = 1100;
    // An answer names one place in a few kilobytes; past this the server is not answering a search.
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    // Budapest and a margin around it: left, top, right, bottom.
    static constexpr char const* viewbox = "18.90,47.64,19.36,47.33";

    // "© OpenStreetMap-közreműködők": shown wherever an address that was found is shown.
    static QString attribution();
    static QByteArray userAgent();

    explicit AddressFinder(QObject* parent = nullptr);
    // Lookups still waiting are answered as failed.
    ~AddressFinder() override;

    // The server's base address, without "/search".
    void setServer(QUrl const& base) { server_ = base; }
    [[nodiscard]] QUrl server() const { return server_; }
    // How long one request may take before it counts as failed.
    void setTimeout(int ms) { timeoutMs_ = ms; }
    [[nodiscard]] int timeout() const { return timeoutMs_; }

    // The request for a text: every character of it that is not a letter or digit of ASCII is
    // percent-encoded, so none can change the request in any other way.
    [[nodiscard]] QUrl searchUrl(QString const& text) const;

    using Callback = std::function<void(AddressLookup const&)>;
    // Looks a text up: from the answers of this run, else from the server in turn. `done` runs on
    // this object's thread, never before find() has returned, and not at all once `context` is gone.
    void find(QString const& text, QObject* context, Callback done);

    [[nodiscard]] int requestsSent() const { return requestsSent_; }

private:
    struct Waiter {
        QPointer<QObject> context;
        Callback done;
    };

    void sendNext();
    void send(QString const& text);
    void finish(QNetworkReply* reply, QString const& text, bool timedOut, bool tooLarge);

    QNetworkAccessManager* network_;
    QUrl server_;
    int timeoutMs_ = defaultTimeoutMs;
    QHash<QString, AddressLookup> cache_;
    QHash<QString, QList<Waiter>> waiting_; // by text: all who asked while it was queued or on its way
    std::deque<QString> queue_;
    bool busy_ = false;
    QElapsedTimer lastSent_;
    QTimer spacing_;
    int requestsSent_ = 0;
};

} // namespace trelvanto::directions

#pragma once

#include "common/httpserver.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QStringList>

#include <utility>

// A tile server on 127.0.0.1 for the map's tests, over the tests' HTTP server: answers every GET
// with a plain-coloured PNG, or fails in one of the ways a real server can.
class TestTileServer {
public:
    // MidTile: the headers and half of the picture, then the connection is closed.
    // Slow: the whole picture, slowChunkBytes every slowChunkMs.
    enum class Mode { Png, Status500, Status404, CloseConnection, Silent, MidTile, Slow };

    explicit TestTileServer(Mode mode, QColor color = QColor(255, 0, 255));
    TestTileServer(TestTileServer const&) = delete;
    TestTileServer& operator=(TestTileServer const&) = delete;

    [[nodiscard]] QString baseUrl() const { return http_.base().toString(); }
    [[nodiscard]] bool isListening() const { return http_.listening(); }
    void close() { http_.close(); }
    // The most requests received and not yet answered at one time.
    [[nodiscard]] int maxInFlight() const { return http_.maxInFlight(); }

    QStringList paths;       // every request's path, in arrival order
    QStringList userAgents;  // the User-Agent of each request
    QStringList ifNoneMatch; // the If-None-Match of each request, empty where there was none
    // Sent with each picture (e.g. Cache-Control); with an etag, a request whose If-None-Match
    // names it gets 304 Not Modified.
    QList<std::pair<QByteArray, QByteArray>> headers{};
    QByteArray etag;
    int answerDelayMs = 20; // keeps requests open briefly so that overlapping ones show up
    int slowChunkMs = 100;
    int slowChunkBytes = 64;

private:
    HttpServer::Reply reply(HttpServer::Request const& request);

    HttpServer http_;
    Mode mode_;
    QByteArray png_;
};
Q_DECLARE_METATYPE(TestTileServer::Mode)

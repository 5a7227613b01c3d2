#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMetaType>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A tiny HTTP tile server on 127.0.0.1 for the tests: answers every GET with a plain-coloured
// PNG, or fails in one of the ways a real server can.
class TestTileServer : public QTcpServer {
    Q_OBJECT
public:
    // MidTile: the headers and half of the picture, then the connection is closed.
    // Slow: the whole picture, slowChunkBytes every slowChunkMs.
    enum class Mode { Png, Status500, Status404, CloseConnection, Silent, MidTile, Slow };

    explicit TestTileServer(Mode mode, QColor color = QColor(255, 0, 255), QObject* parent = nullptr);
    QString baseUrl() const;

    QStringList paths;       // every request's path, in arrival order
    QStringList userAgents;  // the User-Agent of each request
    QStringList ifNoneMatch; // the If-None-Match of each request, empty where there was none
    // Sent with each picture (e.g. "Cache-Control: max-age=0\r\n"); with an ETag among them, a
    // request whose If-None-Match names it gets 304 Not Modified.
    QByteArray extraHeaders;
    QByteArray etag;
    int maxInFlight = 0;    // most requests received and not yet answered at one time
    int answerDelayMs = 20; // keeps requests open briefly so that overlapping ones show up
    int slowChunkMs = 100;
    int slowChunkBytes = 64;

signals:
    void requested();

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, bool notModified);

    Mode mode_;
    QByteArray png_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    int inFlight_ = 0;
};
Q_DECLARE_METATYPE(TestTileServer::Mode)

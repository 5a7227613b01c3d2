/*
 * Serves map tiles to the tests with one plain picture, encoded to PNG once at construction and
 * sent again for each request that gets a picture. The HTTP server calls back into reply(), which
 * first records the request and then lets the mode decide the answer, so requests that are refused
 * or dropped are listed too.
 */
#include "tileserver.h"

#include <QBuffer>
#include <QImage>

TestTileServer::TestTileServer(Mode mode, QColor color) : mode_(mode)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer(&png_);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    http_.setHandler([this](HttpServer::Request const& request) { return reply(request); });
}

HttpServer::Reply TestTileServer::reply(HttpServer::Request const& request)
{
    paths << QString::fromLatin1(request.target);
    userAgents << QString::fromLatin1(request.header("user-agent"));
    ifNoneMatch << QString::fromLatin1(request.header("if-none-match"));

    // The public settings are read afresh for each request, so a test may change headers, etag or
    // delay between requests.
    HttpServer::Reply picture{.headers = headers, .body = png_, .delayMs = answerDelayMs};
    picture.headers.emplace_back("Content-Type", "image/png");
    if (!etag.isEmpty())
        picture.headers.emplace_back("ETag", etag);
    switch (mode_) {
    case Mode::Png:
        // Only this mode passes the request on, so that a matching If-None-Match can turn the
        // picture into a 304.
        return picture.answering(request);
    case Mode::Status500:
        return {.status = 500, .body = "oops!", .delayMs = answerDelayMs};
    case Mode::Status404:
        return {.status = 404, .delayMs = answerDelayMs};
    case Mode::CloseConnection:
        return {.drop = true, .delayMs = answerDelayMs};
    case Mode::Silent:
        return {.silent = true};
    case Mode::MidTile:
        picture.stallAfter = png_.size() / 2;
        picture.close = true;
        return picture;
    case Mode::Slow:
        picture.chunkBytes = slowChunkBytes;
        picture.chunkMs = slowChunkMs;
        return picture;
    }
    return picture;
}

#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace trelvanto::mapview {

inline constexpr int kJpegQuality = 90;

// Compresses an image with libjpeg's defaults at the given quality: baseline, JFIF header, three
// 8-bit components. An empty result with `error` set when libjpeg refuses.
QByteArray encodeJpeg(QImage const& image, int quality, QString* error = nullptr);

// Writes the JPEG of an image to fileName through a temporary file beside it that is renamed into
// place, so that a failed save leaves any earlier file untouched and no partial file behind.
// Only a regular file is replaced: a device, a FIFO or a folder is refused. Returns an empty
// string on success, else "Cannot create file "<full path>". <reason>".
QString saveJpeg(QImage const& image, QString const& fileName, int quality = kJpegQuality);

} // namespace trelvanto::mapview

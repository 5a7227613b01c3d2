#include "mapview/jpegwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace trelvanto::mapview {

namespace {

// libjpeg's own error handler ends the process; ours jumps back to the caller instead.
struct ErrorManager {
    // Must stay the first member: libjpeg knows only this part, and errorExit casts its address
    // back to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // libjpeg does not expect error_exit to return, so control must leave by the jump, after the
    // message is formatted.
    std::longjmp(err->jump, 1);
}

void silentOutput(j_common_ptr) {}

// Only plain C data lives between setjmp and longjmp, so the jump skips no destructor.
bool compress(QImage const& rgb32, int quality, unsigned char** out, unsigned long* outSize, char* message)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentOutput;
    err.message[0] = '\0';
    // Returns 0 when set up and 1 when errorExit jumps here, so the block runs only after an
    // error.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With a null `*out`, libjpeg allocates the buffer by malloc and the caller has to free it.
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(rgb32.width());
    cinfo.image_height = JDIMENSION(rgb32.height());
    cinfo.input_components = 4;
    // QImage keeps 32-bit pixels as 0xffRRGGBB words; their byte order follows the machine's.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = JCS_EXT_BGRX;
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    // Reads in_color_space to choose its defaults, so the colour space must be set before it and
    // the quality after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb32.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpeg(QImage const& image, int quality, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("Empty image");
        return {};
    }
    // Both formats share the same word layout and the alpha byte is ignored, so these two need no
    // conversion.
    QImage const rgb32 = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    bool const ok = compress(rgb32, quality, &buffer, &size, message);
    QByteArray result;
    if (ok)
        result = QByteArray(reinterpret_cast<char const*>(buffer), qsizetype(size));
    else if (error)
        *error = QString::fromLocal8Bit(message);
    std::free(buffer);
    return result;
}

QString saveJpeg(QImage const& image, QString const& fileName, int quality)
{
    QString const fullPath = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    auto failure
        = [&](QString const& reason) { return QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath, reason); };
    QString encodeError;
    QByteArray const jpeg = encodeJpeg(image, quality, &encodeError);
    if (jpeg.isEmpty())
        return failure(encodeError);

    // The file is replaced by renaming a new one over it: a device, a FIFO or a folder of that name
    // would be replaced by a picture, or written into.
    if (QFileInfo const target(fileName); target.exists() && !target.isFile())
        return failure(QCoreApplication::translate("trelvanto::mapview",
            "Ez a név nem közönséges fájlé, hanem eszközé, csővezetéké vagy mappáé; a térkép csak fájlba menthető."));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    if (file.write(jpeg) != jpeg.size()) {
        QString const reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit())
        return failure(file.errorString());
    return {};
}

} // namespace trelvanto::mapview

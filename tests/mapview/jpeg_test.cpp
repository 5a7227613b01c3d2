// Save-as-JPEG: the file format, the size, and what happens when the file cannot be written.
#include "fixture.h"
#include "mapview/jpegwriter.h"
#include "tests.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <array>

using namespace trelvanto::mapview;

namespace {

struct JpegInfo {
    bool jfif = false;
    bool baseline = false;    // SOF0
    bool progressive = false; // SOF2
    int width = 0, height = 0, components = 0, precision = 0;
    int lumaSampling = 0;
    std::array<std::array<int, 64>, 4> tables{}; // as written: zigzag order
    std::array<bool, 4> haveTable{};
};

JpegInfo inspect(QByteArray const& data)
{
    JpegInfo info;
    auto byte = [&](qsizetype i) { return i < data.size() ? int(uchar(data[i])) : 0; };
    if (byte(0) != 0xFF || byte(1) != 0xD8)
        return info;
    for (qsizetype pos = 2; pos + 4 <= data.size();) {
        int const marker = byte(pos + 1);
        int const length = byte(pos + 2) << 8 | byte(pos + 3);
        qsizetype const body = pos + 4;
        if (marker == 0xE0 && pos == 2)
            info.jfif = data.mid(body, 5) == QByteArray("JFIF\0", 5);
        if (marker == 0xC0 || marker == 0xC2) {
            (marker == 0xC0 ? info.baseline : info.progressive) = true;
            info.precision = byte(body);
            info.height = byte(body + 1) << 8 | byte(body + 2);
            info.width = byte(body + 3) << 8 | byte(body + 4);
            info.components = byte(body + 5);
            info.lumaSampling = byte(body + 7);
        }
        if (marker == 0xDB)
            for (qsizetype t = body; t + 65 <= pos + 2 + length; t += 65) {
                int const id = byte(t) & 0x0F;
                if (byte(t) >> 4 != 0 || id > 3)
                    break; // 16-bit tables are not baseline
                info.haveTable[id] = true;
                for (int k = 0; k < 64; ++k)
                    info.tables[id][k] = byte(t + 1 + k);
            }
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    return info;
}

// libjpeg's example tables (natural order) scaled to a quality as jpeg_set_quality does.
std::array<int, 64> expectedTable(bool chroma, int quality)
{
    static constexpr int luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static constexpr int chromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    static constexpr int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    int const scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<int, 64> out{};
    for (int k = 0; k < 64; ++k) {
        int const base = (chroma ? chromaBase : luma)[zigzag[k]];
        out[k] = std::clamp((base * scale + 50) / 100, 1, 255);
    }
    return out;
}

QByteArray readAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void JpegTest::savedImageIsBaselineJfifAtQuality90()
{
    QTemporaryDir dir;
    MapFixture f(QSize(333, 217));
    QVERIFY(f.build());
    QString const path = dir.filePath(QStringLiteral("térkép.jpg"));
    SaveResult const result = f.map.SaveToJPGFile(path);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(result.status, SaveResult::Status::Written);

    JpegInfo const info = inspect(readAll(path));
    QVERIFY(info.jfif);
    QVERIFY(info.baseline);
    QVERIFY(!info.progressive);
    QCOMPARE(info.precision, 8);
    QCOMPARE(info.components, 3);
    QCOMPARE(info.width, 333);
    QCOMPARE(info.height, 217);
    QCOMPARE(info.lumaSampling, 0x22); // libjpeg's default 2x2 for luminance
    QVERIFY(info.haveTable[0] && info.haveTable[1]);
    QCOMPARE(info.tables[0], expectedTable(false, 90));
    QCOMPARE(info.tables[1], expectedTable(true, 90));

    // The picture is the map itself: background colour where no tile is.
    QImage const decoded(path);
    QCOMPARE(decoded.size(), QSize(333, 217));
    QImage const expected = f.canvas.renderImage();
    QColor const got = decoded.pixelColor(300, 150), want = expected.pixelColor(300, 150);
    QVERIFY2(std::abs(got.red() - want.red()) < 8 && std::abs(got.green() - want.green()) < 8 &&
                 std::abs(got.blue() - want.blue()) < 8,
             qPrintable(got.name() + QLatin1Char(' ') + want.name()));
}

void JpegTest::nothingToDrawWritesNoFile()
{
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("empty.jpg"));
    MapFixture f;
    QCOMPARE(f.map.SaveToJPGFile(path).status, SaveResult::Status::NothingToDraw); // not active
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    f.map.SetActive(true);
    QVERIFY(loaded.wait(1000));
    QCOMPARE(f.map.SaveToJPGFile(path).status, SaveResult::Status::NothingToDraw); // not built
    QVERIFY(!QFile::exists(path));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void JpegTest::failedSaveReportsPathAndReason()
{
    MapFixture f(QSize(120, 90));
    QVERIFY(f.build());

    // A folder that does not exist, given relative: the message names the full path.
    QString const relative = QStringLiteral("no-such-folder-%1/map.jpg").arg(QCoreApplication::applicationPid());
    SaveResult result = f.map.SaveToJPGFile(relative);
    QCOMPARE(result.status, SaveResult::Status::Failed);
    QString const full = QDir::toNativeSeparators(QDir::current().absoluteFilePath(relative));
    QString const head = QStringLiteral("Cannot create file \"%1\". ").arg(full);
    QVERIFY2(result.error.startsWith(head), qPrintable(result.error));
    QVERIFY2(result.error.size() > head.size(), "the system's reason is missing");
    QVERIFY(!result);

    // A name taken by a folder: the save fails and leaves nothing behind.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.jpg")));
    result = f.map.SaveToJPGFile(dir.filePath(QStringLiteral("taken.jpg")));
    QCOMPARE(result.status, SaveResult::Status::Failed);
    QVERIFY2(result.error.startsWith(QStringLiteral("Cannot create file \"")), qPrintable(result.error));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("taken.jpg")});
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.jpg"))).isDir());
}

void JpegTest::saveReplacesExistingFile()
{
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("map.jpg"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file, not a picture");
    }
    MapFixture f(QSize(200, 150));
    QVERIFY(f.build());
    QVERIFY(f.map.SaveToJPGFile(path));
    QCOMPARE(QImageReader(path).size(), QSize(200, 150));
    f.canvas.resize(320, 240);
    QVERIFY(f.map.SaveToJPGFile(path));
    QCOMPARE(QImageReader(path).size(), QSize(320, 240));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("map.jpg")});

    // The encoder alone, on an image of another pixel format.
    QImage rgb(16, 8, QImage::Format_RGB888);
    rgb.fill(Qt::blue);
    QByteArray const jpeg = encodeJpeg(rgb, 90);
    JpegInfo const info = inspect(jpeg);
    QVERIFY(info.baseline && info.jfif);
    QCOMPARE(info.width, 16);
    QString error;
    QVERIFY(encodeJpeg(QImage(), 90, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

// Save-as-JPEG: the file format, the size, and what happens when the file cannot be written.
#include "common/jpeginfo.h"
#include "common/mapfixture.h"
#include "mapview/jpegwriter.h"
#include "tests.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvanto::mapview;

namespace {

// An unopenable file gives the same empty array as an empty one, so callers that need content must
// check for it.
QByteArray readAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The quality is not stored as a number in a JPEG, so it is proved through the quantisation
// tables, compared with those computed for 90.
void JpegTest::savedImageIsBaselineJfifAtQuality90()
{
    QTemporaryDir dir;
    // Neither side is a multiple of 16, the block size under 2x2 sampling: 333 = 20 * 16 + 13 and
    // 217 = 13 * 16 + 9. The header must still give the true size, not the padded one.
    MapFixture f(QSize(333, 217));
    QVERIFY(f.build());
    QString const path = dir.filePath(QStringLiteral("térkép.jpg"));
    SaveResult const result = f.map.SaveToJPGFile(path);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(result.status, SaveResult::Status::Written);

    JpegInfo const info = InspectJpeg(readAll(path));
    QVERIFY(info.jfif);
    QVERIFY(info.baseline);
    QVERIFY(!info.progressive);
    QCOMPARE(info.precision, 8);
    QCOMPARE(info.components, 3);
    QCOMPARE(info.width, 333);
    QCOMPARE(info.height, 217);
    // The high four bits hold the horizontal factor and the low four the vertical, so 0x22 is 2 by
    // 2.
    QCOMPARE(info.lumaSampling, 0x22); // libjpeg's default 2x2 for luminance
    QVERIFY(info.haveTable[0] && info.haveTable[1]);
    QCOMPARE(info.tables[0], LibjpegQuantTable(false, 90));
    QCOMPARE(info.tables[1], LibjpegQuantTable(true, 90));

    // The picture is the map itself: background colour where no tile is.
    QImage const decoded(path);
    QCOMPARE(decoded.size(), QSize(333, 217));
    QImage const expected = f.canvas.renderImage();
    // JPEG is lossy, so each channel may be off by up to 7: 236 against 229 passes, against 228
    // fails. The point must stay inside the 333 x 217 picture.
    QColor const got = decoded.pixelColor(300, 150), want = expected.pixelColor(300, 150);
    QVERIFY2(std::abs(got.red() - want.red()) < 8 && std::abs(got.green() - want.green()) < 8
            && std::abs(got.blue() - want.blue()) < 8,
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
    // The wait counts only signals that arrive while it runs, so the page must finish loading from
    // the event loop, not inside SetActive.
    QVERIFY(loaded.wait(1000));
    QCOMPARE(f.map.SaveToJPGFile(path).status, SaveResult::Status::NothingToDraw); // not built
    QVERIFY(!QFile::exists(path));
    // Also catches a leftover under some other name than the one asked for.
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
    // The expected path is built from the current directory, which must therefore not change
    // between the save and this line.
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
    // Hidden entries are listed too, so a temporary file with a leading dot would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
        QStringList{QStringLiteral("taken.jpg")});
    // The listing gives names only; this shows that the folder was not swapped for a file of the
    // same name.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.jpg"))).isDir());
}

void JpegTest::saveReplacesExistingFile()
{
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("map.jpg"));
    {
        // The inner scope closes the file, which flushes the buffered text to disk before the
        // first save replaces it.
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
    // After two saves over the same name just one file remains, with no temporary or backup copy
    // beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("map.jpg")});

    // The encoder alone, on an image of another pixel format.
    QImage rgb(16, 8, QImage::Format_RGB888);
    rgb.fill(Qt::blue);
    QByteArray const jpeg = encodeJpeg(rgb, 90);
    JpegInfo const info = InspectJpeg(jpeg);
    QVERIFY(info.baseline && info.jfif);
    QCOMPARE(info.width, 16);
    QString error;
    // A null image yields an empty array and a filled-in error; the error pointer may be left out,
    // as in the call above.
    QVERIFY(encodeJpeg(QImage(), 90, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void JpegTest::saveRefusesWhatIsNotAFile()
{
    QTemporaryDir dir;
    QString const fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString const link = dir.filePath(QStringLiteral("link.jpg"));
    // A save through the link has to be refused for what the link leads to, while the message
    // names the link itself.
    QVERIFY(QFile::link(fifo, link));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
    // A reader on the FIFO, so that a save that wrote into it would not block but leave its bytes.
    int const reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    MapFixture f(QSize(120, 90));
    QVERIFY(f.build());

    for (QString const& name : {fifo, link, dir.filePath(QStringLiteral("folder.jpg"))}) {
        SaveResult const result = f.map.SaveToJPGFile(name);
        QCOMPARE(result.status, SaveResult::Status::Failed);
        QString const head = QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(name));
        QVERIFY2(result.error.startsWith(head) && result.error.contains(QStringLiteral("csak fájlba menthető")),
            qPrintable(result.error));
    }
    char byte = 0;
    // With no writer attached read gives 0; a byte left in the pipe would give 1, and a writer
    // still holding it open -1.
    QCOMPARE(::read(reader, &byte, 1), ssize_t(0)); // no writer came: end of file, nothing written
    ::close(reader);
    struct stat info {};
    // lstat looks at the entry itself without following links, so a pipe replaced by a picture or
    // by a link fails here.
    QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    // QDir::System is needed for the pipe to be listed at all; the expected names are in the
    // default sort order, by name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
        (QStringList{QStringLiteral("folder.jpg"), QStringLiteral("link.jpg"), QStringLiteral("pipe.jpg")}));
}

#include "app/addresslist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trelvanto::app {

namespace {

// Windows-1250 from 0x80 up. The five bytes that the code page leaves undefined map to the C1
// controls of the same value, as Windows itself maps them.
constexpr std::array<char16_t, 128> kWindows1250High = {
    0x20AC,
    0x0081,
    0x201A,
    0x0083,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x0088,
    0x2030,
    0x0160,
    0x2039,
    0x015A,
    0x0164,
    0x017D,
    0x0179,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x0098,
    0x2122,
    0x0161,
    0x203A,
    0x015B,
    0x0165,
    0x017E,
    0x017A,
    0x00A0,
    0x02C7,
    0x02D8,
    0x0141,
    0x00A4,
    0x0104,
    0x00A6,
    0x00A7,
    0x00A8,
    0x00A9,
    0x015E,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x017B,
    0x00B0,
    0x00B1,
    0x02DB,
    0x0142,
    0x00B4,
    0x00B5,
    0x00B6,
    0x00B7,
    0x00B8,
    0x0105,
    0x015F,
    0x00BB,
    0x013D,
    0x02DD,
    0x013E,
    0x017C,
    0x0154,
    0x00C1,
    0x00C2,
    0x0102,
    0x00C4,
    0x0139,
    0x0106,
    0x00C7,
    0x010C,
    0x00C9,
    0x0118,
    0x00CB,
    0x011A,
    0x00CD,
    0x00CE,
    0x010E,
    0x0110,
    0x0143,
    0x0147,
    0x00D3,
    0x00D4,
    0x0150,
    0x00D6,
    0x00D7,
    0x0158,
    0x016E,
    0x00DA,
    0x0170,
    0x00DC,
    0x00DD,
    0x0162,
    0x00DF,
    0x0155,
    0x00E1,
    0x00E2,
    0x0103,
    0x00E4,
    0x013A,
    0x0107,
    0x00E7,
    0x010D,
    0x00E9,
    0x0119,
    0x00EB,
    0x011B,
    0x00ED,
    0x00EE,
    0x010F,
    0x0111,
    0x0144,
    0x0148,
    0x00F3,
    0x00F4,
    0x0151,
    0x00F6,
    0x00F7,
    0x0159,
    0x016F,
    0x00FA,
    0x0171,
    0x00FC,
    0x00FD,
    0x0163,
    0x02D9,
};

QString fromWindows1250(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char const c : bytes) {
        auto const b = static_cast<unsigned char>(c);
        *out++ = b < 0x80 ? QChar(char16_t(b)) : QChar(kWindows1250High[b - 0x80]);
    }
    return text;
}

QString fullPath(QString const& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The message that an open failure reports, with the file's full path.
QString openError(QString const& path, QString const& reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), reason);
}

AddressListRead refused(QString text)
{
    AddressListRead r;
    r.outcome = AddressListRead::Outcome::Refused;
    r.error = std::move(text);
    return r;
}

AddressListRead notAFile(QString const& path)
{
    return refused(QCoreApplication::translate("trelvanto::app",
        "A(z) „%1” nem közönséges fájl, hanem eszköz vagy csővezeték: címlistát csak fájlból lehet beolvasni.")
                       .arg(fullPath(path)));
}

AddressListRead tooLarge(QString const& path)
{
    return refused(QCoreApplication::translate("trelvanto::app",
        "A(z) „%1” túl nagy címlistának: legfeljebb %2 MB-os fájl olvasható be. A listák nem változtak.")
                       .arg(fullPath(path))
                       .arg(kMaxAddressListBytes / (1024 * 1024)));
}

#ifndef Q_OS_WIN
QString systemReason(int error)
{
    // A writer's lock: the system's own text for it ("Resource temporarily unavailable") does not
    // tell the user what is wrong.
    if (error == EWOULDBLOCK)
        return QStringLiteral("The file is being written by another program.");
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

} // namespace

QString decodeUtf8OrWindows1250(QByteArrayView bytes)
{
    // A mark is kept as a character: only the file's own first one is dropped, by the caller.
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromWindows1250(bytes);
}

QStringList parseAddressList(QByteArray bytes)
{
    if (qsizetype const nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    // A byte-order mark is no part of the first address: kept, it would make that address
    // unfindable.
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    // CR and LF are the same byte in both encodings, so the lines are found before decoding.
    QStringList items;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char const c = text.at(i);
        if (c != '\r' && c != '\n')
            continue;
        items.append(decodeUtf8OrWindows1250(text.sliced(start, i - start)));
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        items.append(decodeUtf8OrWindows1250(text.sliced(start)));
    return items;
}

#ifdef Q_OS_WIN
AddressListRead readAddressList(QString const& path, ReadProgress const& progress, std::atomic<bool> const* cancel)
{
    AddressListRead result;
    QFileInfo const info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return notAFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = AddressListRead::Outcome::CannotOpen;
        result.error = openError(path, file.errorString());
        return result;
    }
    if (file.size() > kMaxAddressListBytes)
        return tooLarge(path);
    QByteArray bytes;
    while (!file.atEnd()) {
        if (cancel && *cancel)
            return {AddressListRead::Outcome::Cancelled, {}, {}};
        bytes += file.read(1 << 20);
        if (bytes.size() > kMaxAddressListBytes)
            return tooLarge(path);
        if (progress)
            progress(bytes.size(), file.size());
    }
    result.items = parseAddressList(std::move(bytes));
    return result;
}
#else
AddressListRead readAddressList(QString const& path, ReadProgress const& progress, std::atomic<bool> const* cancel)
{
    AddressListRead result;
    auto const cannotOpen = [&](int error) {
        result.outcome = AddressListRead::Outcome::CannotOpen;
        result.error = openError(path, systemReason(error));
        return result;
    };
    QByteArray const name = QFile::encodeName(path);
    // Opening a FIFO would wait for a writer, and a device may never end: only the type is looked at.
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return notAFile(path);
    // Non-blocking, in case the name has become a FIFO since.
    int const fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return cannotOpen(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    if (::fstat(fd, &info) != 0)
        return cannotOpen(errno);
    if (S_ISDIR(info.st_mode))
        return cannotOpen(EISDIR);
    if (!S_ISREG(info.st_mode))
        return notAFile(path);
    if (info.st_size > kMaxAddressListBytes)
        return tooLarge(path);
    // The nearest thing to "others may read, not write": a shared lock, refused while a writer
    // holds the file locked. Closing the file releases it.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return cannotOpen(errno);

    qint64 const total = info.st_size;
    QByteArray bytes;
    bytes.reserve(qsizetype(total));
    char buffer[65536];
    for (;;) {
        if (cancel && *cancel)
            return {AddressListRead::Outcome::Cancelled, {}, {}};
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // A file that grows while it is read is held to the same limit.
            if (bytes.size() + n > kMaxAddressListBytes)
                return tooLarge(path);
            bytes.append(buffer, n);
            if (progress)
                progress(bytes.size(), std::max<qint64>(total, bytes.size()));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0) {
            result.outcome = AddressListRead::Outcome::CannotOpen;
            result.error = QStringLiteral("Cannot read file \"%1\". %2").arg(fullPath(path), systemReason(errno));
            return result;
        } else {
            break;
        }
    }
    result.items = parseAddressList(std::move(bytes));
    return result;
}
#endif

AddressListLoader::AddressListLoader(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

AddressListLoader::~AddressListLoader()
{
    cancel();
    pool_.waitForDone();
}

void AddressListLoader::start(QString const& path)
{
    cancel();
    busy_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The destructor waits for this task, so the loader outlives it; what it queues for a loader
    // gone meanwhile is dropped.
    pool_.start([this, path, stop = cancel_] {
        // Progress goes out at most once a percent, so that a fast read floods no event queue.
        int shown = -1;
        auto const report = [&](qint64 done, qint64 total) {
            int const percent = total > 0 ? int(done * 100 / total) : 100;
            if (percent == shown)
                return;
            shown = percent;
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit progress(done, total); }, Qt::QueuedConnection);
        };
        AddressListRead read = readAddressList(path, report, stop.get());
        QMetaObject::invokeMethod(
            this,
            [this, stop, read = std::move(read)] {
                // A read cancelled and started anew: the answer of the old one is nobody's.
                if (cancel_ != stop)
                    return;
                busy_ = false;
                emit finished(read);
            },
            Qt::QueuedConnection);
    });
}

void AddressListLoader::cancel()
{
    if (cancel_)
        *cancel_ = true;
}

} // namespace trelvanto::app

#include "keeper/checkrecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace trelvanto::keeper {

namespace {

QDateTime timeOf(QJsonObject const& o, QLatin1String key)
{
    return QDateTime::fromString(o.value(key).toString(), Qt::ISODateWithMs);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes a new file beside `path` and renames it over: whoever reads the record meanwhile sees the
// old one whole, and a write that fails (a full disk) leaves the old one as it was. Every call is
// checked, so that the reason is the system's own ("No space left on device").
bool replaceWhole(QString const& path, QByteArray const& bytes, QString& error)
{
    auto const target = QFile::encodeName(path);
    auto const temp = target + ".new-" + QByteArray::number(::getpid());
    int const fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(QFile::decodeName(temp), systemError(errno));
        return false;
    }
    qsizetype done = 0;
    int code = 0;
    while (done < bytes.size()) {
        auto const n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.constData(), target.constData()) != 0)
        code = errno;
    if (code == 0)
        return true;
    ::unlink(temp.constData());
    error = QStringLiteral("%1: %2").arg(path, systemError(code));
    return false;
}

QString textOf(QDateTime const& t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

CheckRecord CheckRecord::read(directions::ProgramFolders const& folders)
{
    QFile f(folders.checkRecord());
    CheckRecord r;
    // A record is a few hundred bytes; anything much larger is not ours.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return r;
    auto const o = QJsonDocument::fromJson(f.readAll()).object();
    r.url = o.value(QLatin1String("url")).toString();
    r.etag = o.value(QLatin1String("etag")).toString();
    r.lastModified = o.value(QLatin1String("lastModified")).toString();
    r.installed = timeOf(o, QLatin1String("installed"));
    r.lastCheck = timeOf(o, QLatin1String("lastCheck"));
    r.lastSuccess = timeOf(o, QLatin1String("lastSuccess"));
    r.lastResult = o.value(QLatin1String("lastResult")).toString();
    r.nextCheck = timeOf(o, QLatin1String("nextCheck"));
    r.failures = std::max(0, o.value(QLatin1String("failures")).toInt());
    return r;
}

bool CheckRecord::write(directions::ProgramFolders const& folders, QString* error) const
{
    QJsonObject o;
    o.insert(QLatin1String("url"), url);
    o.insert(QLatin1String("etag"), etag);
    o.insert(QLatin1String("lastModified"), lastModified);
    o.insert(QLatin1String("installed"), textOf(installed));
    o.insert(QLatin1String("lastCheck"), textOf(lastCheck));
    o.insert(QLatin1String("lastSuccess"), textOf(lastSuccess));
    o.insert(QLatin1String("lastResult"), lastResult);
    o.insert(QLatin1String("nextCheck"), textOf(nextCheck));
    o.insert(QLatin1String("failures"), failures);
    QString why;
    if (replaceWhole(folders.checkRecord(), QJsonDocument(o).toJson(), why))
        return true;
    if (error)
        *error = why;
    return false;
}

} // namespace trelvanto::keeper

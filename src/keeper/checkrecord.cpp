#include "keeper/checkrecord.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace trelvanto::keeper {

QString installedZip(QString const& folder)
{
    return QDir(folder).filePath(QStringLiteral("gtfs.zip"));
}

QString installedFolder(QString const& folder)
{
    return QDir(folder).filePath(QStringLiteral("gtfs"));
}

QString checkRecordPath(QString const& folder)
{
    return QDir(folder).filePath(QStringLiteral("timetable.json"));
}

namespace {

QDateTime timeOf(QJsonObject const& o, QLatin1String key)
{
    return QDateTime::fromString(o.value(key).toString(), Qt::ISODateWithMs);
}

QString textOf(QDateTime const& t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

CheckRecord CheckRecord::read(QString const& folder)
{
    QFile f(checkRecordPath(folder));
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
    return r;
}

bool CheckRecord::write(QString const& folder, QString* error) const
{
    QJsonObject o;
    o.insert(QLatin1String("url"), url);
    o.insert(QLatin1String("etag"), etag);
    o.insert(QLatin1String("lastModified"), lastModified);
    o.insert(QLatin1String("installed"), textOf(installed));
    o.insert(QLatin1String("lastCheck"), textOf(lastCheck));
    o.insert(QLatin1String("lastSuccess"), textOf(lastSuccess));
    o.insert(QLatin1String("lastResult"), lastResult);
    QSaveFile f(checkRecordPath(folder));
    if (f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) >= 0 && f.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
    return false;
}

} // namespace trelvanto::keeper

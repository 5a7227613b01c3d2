#include "live/realtimekey.h"

#include "live/livefetch.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace trelvanto::live {
namespace {

auto const service = QStringLiteral("Trelvanto");
auto const entry = QStringLiteral("realtime-key");

// Runs a job to its end. Never the plain-text fallback: a key belongs in the secret store or nowhere.
void run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(entry);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

QString realtimeKey()
{
    QKeychain::ReadPasswordJob job(service);
    run(job);
    auto const stored = job.error() == QKeychain::NoError ? job.textData().trimmed() : QString();
    return stored.isEmpty() ? keyFromEnvironment() : stored;
}

QString storeRealtimeKey(QString const& key)
{
    if (key.isEmpty()) {
        QKeychain::DeletePasswordJob job(service);
        run(job);
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
            return {};
        return QStringLiteral("no secret store removed the key (%1)").arg(job.errorString());
    }
    QKeychain::WritePasswordJob job(service);
    job.setTextData(key);
    run(job);
    if (job.error() == QKeychain::NoError)
        return {};
    return QStringLiteral("no secret store took the key (%1); where none runs, the programs read it "
                          "from the environment variable TRELVANTO_REALTIME_KEY")
        .arg(job.errorString());
}

} // namespace trelvanto::live

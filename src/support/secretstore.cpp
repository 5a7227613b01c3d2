/*
 * Reads, writes and deletes keychain entries through asynchronous jobs, each made to look
 * synchronous by a local event loop that runs until the job has finished.
 */
#include "support/secretstore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace trelvanto::support {
namespace {

auto const service = QStringLiteral("Trelvanto");

// Runs a job to its end.
void run(QKeychain::Job& job, QString const& entry)
{
    // The jobs live on their callers' stacks and are still asked for their error afterwards, so
    // they must not delete themselves.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(entry);
    QEventLoop loop;
    // Connected before start(), or a finish could be missed and exec() would never return.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

QString readSecret(QString const& entry)
{
    QKeychain::ReadPasswordJob job(service);
    run(job, entry);
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

QString storeSecret(QString const& entry, QString const& text)
{
    if (text.isEmpty()) {
        QKeychain::DeletePasswordJob job(service);
        run(job, entry);
        bool const gone = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
        return gone ? QString() : job.errorString();
    }
    QKeychain::WritePasswordJob job(service);
    job.setTextData(text);
    run(job, entry);
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

} // namespace trelvanto::support

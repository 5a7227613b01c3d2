/*
 * Reads and writes the real-time key under one entry name of the secret store, shared by both
 * functions, with the environment as the fallback for reading only.
 */
#include "live/realtimekey.h"

#include "live/livefetch.h"
#include "support/secretstore.h"

namespace trelvanto::live {
namespace {

auto const entry = QStringLiteral("realtime-key");

} // namespace

QString realtimeKey()
{
    auto const stored = support::readSecret(entry).trimmed();
    // A stored value of nothing but spaces counts as none, so the environment is asked.
    return stored.isEmpty() ? keyFromEnvironment() : stored;
}

QString storeRealtimeKey(QString const& key)
{
    auto const error = support::storeSecret(entry, key);
    if (error.isEmpty())
        return {};
    if (key.isEmpty())
        return QStringLiteral("no secret store removed the key (%1)").arg(error);
    return QStringLiteral("no secret store took the key (%1); where none runs, the programs read it "
                          "from the environment variable TRELVANTO_REALTIME_KEY")
        .arg(error);
}

} // namespace trelvanto::live

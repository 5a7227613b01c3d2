#pragma once

#include <QString>

namespace trelvanto::live {

// The real-time service's key lives in the desktop's secret store; the environment variable
// TRELVANTO_REALTIME_KEY stands in where none runs. Neither function ever logs or prints the key.

// The key from the secret store, else from the environment; empty when neither has one.
QString realtimeKey();

// Keeps key in the secret store, or removes it there when key is empty. The reason it could not,
// empty when it could. Blocks in an event loop of its own.
QString storeRealtimeKey(QString const& key);

} // namespace trelvanto::live

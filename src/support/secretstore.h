#pragma once

#include <QString>

namespace trelvanto::support {

// The program's entries in the desktop's secret store, under the service "Trelvanto". Never the
// plain-text fallback: a secret belongs in the store or nowhere. Neither function logs or prints
// the secret. Each blocks in an event loop of its own.

// The entry's text; empty when there is none, or no store runs.
QString readSecret(QString const& entry);

// Keeps text under entry, or removes the entry when text is empty (one that is not there is no
// fault). The store's reason when it could not, empty when it could.
QString storeSecret(QString const& entry, QString const& text);

} // namespace trelvanto::support

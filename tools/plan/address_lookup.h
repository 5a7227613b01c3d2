#pragma once

#include "directions/directions.h"

#include <QUrl>

#include <string>
#include <vector>

namespace trelvanto::plan {

// Asks the online address finder at `server` about each text, in turn and at its pace, and waits
// for all the answers. Runs an event loop of its own; needs no application object.
std::vector<directions::AddressLookup> lookUpAddresses(QUrl const& server, std::vector<std::string> const& texts);

// The server given with --address-server, or why it is no server address.
bool serverFromText(std::string const& text, QUrl& server, std::string& error);

} // namespace trelvanto::plan

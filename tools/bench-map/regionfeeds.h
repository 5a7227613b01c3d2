#pragma once

#include <QString>

namespace trelvanto::benchmap {

// Writes two generated feeds of the country around Budapest into folder/rail and folder/coach: a
// national railway's lines from the city's terminals to the towns 30-110 km away, and a coach
// company's many lines from those towns to the villages around them, some busy, most with a few
// runs a day. Their shapes are as dense as operators publish (a point every 25-40 m), so that the
// map meets the number of vertices of the real feeds. The same feeds every time.
// False, with the reason, when a file cannot be written.
bool writeRegionFeeds(QString const& folder, QString& error);

} // namespace trelvanto::benchmap

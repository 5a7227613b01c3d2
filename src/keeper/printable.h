#pragma once

#include <QString>

namespace trelvanto::keeper {

// Text from outside (a server's answer, a feed's names) as it may be shown on a terminal or in a
// log: control characters become U+FFFD and anything beyond maxLength is cut with an ellipsis.
QString printable(QString const& text, qsizetype maxLength = 300);

} // namespace trelvanto::keeper

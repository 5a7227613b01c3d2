#pragma once
// Text from outside (a server's answer, a feed's names) as it may be shown on a terminal or in a
// log, so that no escape sequence in it reaches the terminal.

#include <QString>

namespace trelvanto::support {

// Control and format characters (ESC, a line or paragraph separator, a bidirectional override)
// become U+FFFD, and anything beyond maxLength is cut with an ellipsis.
QString printable(QString const& text, qsizetype maxLength = 300);

} // namespace trelvanto::support

/*
 * Copies text one UTF-16 unit at a time, replacing control characters and stopping at the length
 * limit.
 */
#include "support/printable.h"

#include <algorithm>

namespace trelvanto::support {

QString printable(QString const& text, qsizetype maxLength)
{
    QString out;
    out.reserve(std::min(text.size(), maxLength + 1));
    for (auto const c : text) {
        // Tested before appending, so text of exactly maxLength stays whole: with 3, "abc" is kept
        // and "abcd" becomes "abc" and the ellipsis.
        if (out.size() >= maxLength) {
            out += QChar(0x2026);
            break;
        }
        auto const cat = c.category();
        bool const control = cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph;
        out += control ? QChar(QChar::ReplacementCharacter) : c;
    }
    return out;
}

} // namespace trelvanto::support

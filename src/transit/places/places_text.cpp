/*
 * Folds names into a plain form that can be compared, measures how far apart two words are, and
 * reads coordinates. Text is decoded from UTF-8 one code point at a time. Each code point becomes
 * base letters, a word break or nothing, and the folded string is then split into words with a
 * canonical spelling and a mark. Reordering a name and counting its station words work on such
 * word lists, while cutting a settlement off the front works on the text as written. The tables
 * are constant and nothing is kept between calls.
 */
#include "transit/places/places_text.h"
#include "transit/common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace trelvanto::transit::places {

namespace {

// Base letters of U+0100..U+017F (Latin Extended-A: ő, ű, č, ł ...), in code point order. The two
// ligatures (ĳ, œ) are spelled out separately.
constexpr std::string_view latinExtendedA = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllll"
                                            "lllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// The table is read at cp - 0x100, so a letter too many or too few would shift those after it. For
// ő, U+0151, the index is 81, an "o".
static_assert(latinExtendedA.size() == 0x80);

// What U+00C0..U+00FF (Latin-1 letters: á, é, ö, ü ...) fold to; empty for × and ÷.
// clang-format off
constexpr std::array<std::string_view, 64> latin1 = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",
};
// clang-format on

struct Decoded {
    // Zero for a NUL byte as well as for an invalid sequence, so length is what tells them apart.
    char32_t cp;
    std::size_t length; // 0 for an invalid sequence (then one byte is skipped)
};

// Reads the code point that starts at byte i, which must lie inside s. The lead byte gives the
// length and the top bits, and each following byte adds six more: C3 A1 gives 3, then (3 << 6) |
// 0x21 = 0xE1, "á".
Decoded decode(std::string_view s, std::size_t i)
{
    // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII without the
    // cast.
    auto const b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else
        return {0, 0};
    // A sequence cut off by the end of the text is refused before the loop could read past it.
    if (i + n > s.size())
        return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        auto const b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by length: a value that would have fitted fewer bytes is refused. C0 AF gives 0x2F
    // from two bytes, below 0x80. Surrogates and values past U+10FFFF are refused too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, n};
}

// Letters are appended, a Separator ends the word, and Dropped leaves no trace, so the letters on
// both sides of it stay in one word.
enum class Kind { Letters, Separator, Dropped };

// What a code point folds to. Letters of scripts without a table are kept as they are, so that a
// name in them still matches itself.
std::pair<Kind, std::string_view> fold(char32_t cp, std::string_view original)
{
    // The result is a view, so it has to point into static tables or into the caller's text, never
    // at a local.
    static constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view digits = "0123456789";
    if (cp >= 'A' && cp <= 'Z')
        return {Kind::Letters, lower.substr(cp - 'A', 1)};
    if (cp >= 'a' && cp <= 'z')
        return {Kind::Letters, lower.substr(cp - 'a', 1)};
    if (cp >= '0' && cp <= '9')
        return {Kind::Letters, digits.substr(cp - '0', 1)};
    // Has to come before the range tests, which would make most of these a word break: "O'Neil"
    // folds to "oneil", not "o neil".
    if (cp == '\'' || cp == 0x2019 || cp == 0x2018 || cp == 0x02BC || cp == '`' || cp == 0xB4)
        return {Kind::Dropped, {}};
    if (cp < 0xC0)
        return {Kind::Separator, {}};
    if (cp <= 0xFF) {
        auto const f = latin1[cp - 0xC0];
        return {f.empty() ? Kind::Separator : Kind::Letters, f};
    }
    // The ligatures go before the table, which can give just one letter for a code point.
    if (cp == 0x132 || cp == 0x133)
        return {Kind::Letters, "ij"};
    if (cp == 0x152 || cp == 0x153)
        return {Kind::Letters, "oe"};
    if (cp < 0x180)
        return {Kind::Letters, latinExtendedA.substr(cp - 0x100, 1)};
    // The comma-below letters lie outside the table, while their cedilla forms (U+015E, U+0162)
    // are in it. Both spellings fold alike this way.
    if (cp == 0x218 || cp == 0x219)
        return {Kind::Letters, "s"};
    if (cp == 0x21A || cp == 0x21B)
        return {Kind::Letters, "t"};
    // General punctuation (dashes, quotes, ellipsis), currency and symbols, ideographic space.
    if ((cp >= 0x2000 && cp <= 0x2BFF) || cp == 0x3000 || (cp >= 0xFE30 && cp <= 0xFE4F))
        return {Kind::Separator, {}};
    return {Kind::Letters, original};
}

// The canonical spelling of the abbreviations that Hungarian stop names and addresses use.
std::string_view canonicalWord(std::string_view w)
{
    // Whole folded words are compared, so the keys carry no accents or capitals. The result points
    // into this table or is w itself, and must not outlive w.
    static constexpr std::pair<std::string_view, std::string_view> abbreviations[] = {
        {"tere", "ter"},
        {"u", "utca"},
        {"utja", "ut"},
        {"krt", "korut"},
        {"pu", "palyaudvar"},
        {"va", "vasutallomas"},
    };
    for (auto const& [abbreviation, full] : abbreviations)
        if (w == abbreviation)
            return full;
    return w;
}

// Succeeds only when the whole text is one finite number: "47.5x" fails on the end check, "inf"
// and "nan" on the last one. from_chars takes no leading plus, hence its removal first.
std::optional<double> parseNumber(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto const [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

// A separator is only remembered, and its space is written once the next letters arrive. That
// makes one space of a run and leaves none at either end: "Fő  - tér!" gives "fo ter".
std::string foldText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        auto const d = decode(text, i);
        // Moving on by a single byte lets a valid character right after a broken one still be
        // read.
        if (d.length == 0) {
            pendingSpace = true;
            ++i;
            continue;
        }
        auto const [kind, letters] = fold(d.cp, text.substr(i, d.length));
        i += d.length;
        if (kind == Kind::Separator) {
            pendingSpace = true;
        } else if (kind == Kind::Letters) {
            if (pendingSpace && !out.empty())
                out += ' ';
            pendingSpace = false;
            out += letters;
        }
    }
    return out;
}

std::vector<Word> words(std::string_view text)
{
    std::vector<Word> out;
    std::string const folded = foldText(text);
    std::size_t start = 0;
    while (start < folded.size()) {
        auto end = folded.find(' ', start);
        if (end == std::string::npos)
            end = folded.size();
        std::string raw = folded.substr(start, end - start);
        std::string canonical(canonicalWord(raw));
        // The first word is not a mark, so a name that begins with "M" or "H" keeps it as an
        // ordinary word. In "deak ferenc ter m" the fourth word is one.
        bool const mark = !out.empty() && (raw == "m" || raw == "h");
        out.push_back(Word{std::move(raw), std::move(canonical), mark});
        start = end + 1;
    }
    return out;
}

// Empty when there is no comma and also when nothing stands before it. The result is a view into
// the name's text.
std::string_view commaHead(std::string_view name)
{
    auto const comma = name.find(',');
    return comma == std::string_view::npos ? std::string_view() : trim(name.substr(0, comma));
}

std::string_view hyphenHead(std::string_view name)
{
    name = trim(name);
    auto const hyphen = name.find('-');
    // With no space or comma the search gives npos, the largest value, and the test passes.
    // "Nyugati tér - metró" yields nothing because a space comes before its hyphen.
    if (hyphen == std::string_view::npos || hyphen == 0 || name.find_first_of(" ,") < hyphen)
        return {};
    return name.substr(0, hyphen);
}

// Moves the first words to the end: "budapest nyugati" with 1 becomes "nyugati budapest". A count
// of 0 or one that covers the whole name leaves nothing to reorder and gives an empty result.
Reordered settlementLast(std::vector<Word> const& words, std::size_t settlement)
{
    Reordered out;
    if (settlement == 0 || settlement >= words.size())
        return out;
    out.words.assign(words.begin() + static_cast<std::ptrdiff_t>(settlement), words.end());
    out.words.insert(out.words.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(settlement));
    // The marks belong to the old order. In "Budapest, M épület" the m is second and marked, but
    // here it comes first and must lose its mark.
    for (auto& w : out.words) {
        out.folded += (out.folded.empty() ? "" : " ") + w.raw;
        w.mark = false;
    }
    // Only a word after another is a mark: "Deák Ferenc tér M" keeps its M as one.
    for (std::size_t i = 1; i < out.words.size(); ++i)
        out.words[i].mark = out.words[i].raw == "m" || out.words[i].raw == "h";
    return out;
}

// Walks back from the end over station words, marks and the bus prefixes, and counts them if a
// real station word was among them. "erd vasutallomas m" gives 2, "deak ferenc ter m" gives 0, and
// so does "vasutallomas" alone, as no name would be left.
std::size_t stationSuffix(std::span<Word const> words)
{
    static constexpr std::string_view stations[] = {"vasutallomas", "allomas", "autobuszallomas", "buszallomas",
        "palyaudvar", "buszpalyaudvar", "autobuszpalyaudvar"};
    auto const station = [](Word const& w) {
        return std::find(std::begin(stations), std::end(stations), w.canonical) != std::end(stations);
    };
    // "autóbusz-állomás" is two words once folded.
    auto const part
        = [&](Word const& w) { return station(w) || w.mark || w.canonical == "autobusz" || w.canonical == "busz"; };
    std::size_t k = words.size();
    bool any = false;
    for (; k > 0 && part(words[k - 1]); --k)
        any = any || station(words[k - 1]);
    return any && k > 0 ? words.size() - k : 0;
}

unsigned editDistance(std::string_view a, std::string_view b, unsigned limit)
{
    auto const n = a.size(), m = b.size();
    // Each edit changes the length by one at most, so the difference in length is a lower bound.
    if ((n > m ? n - m : m - n) > limit)
        return limit + 1;
    // Names' words are short; a longer one is never a typo of a name's word.
    constexpr std::size_t longest = 63;
    // Only b is checked because the rows are as wide as b; the length of a just sets the number of
    // passes.
    if (m > longest)
        return a == b ? 0 : limit + 1;
    // Three rows of the optimal-string-alignment table: two back for the swaps.
    // Not cleared: each row is written before it is read.
    std::array<std::array<unsigned, longest + 1>, 3> rows;
    unsigned* before = rows[0].data();
    unsigned* previous = rows[1].data();
    unsigned* current = rows[2].data();
    // Row zero: making the first j letters of b out of nothing takes j additions.
    for (std::size_t j = 0; j <= m; ++j)
        previous[j] = static_cast<unsigned>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<unsigned>(i);
        unsigned rowBest = current[0];
        for (std::size_t j = 1; j <= m; ++j) {
            unsigned const change = a[i - 1] == b[j - 1] ? 0 : 1;
            unsigned d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
            // For "tre" and "ter" the last cell takes the value two rows and two columns back, 0,
            // plus 1 for the swap. The guards on i and j keep this from reading a row not yet
            // written.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d = std::min(d, before[j - 2] + 1);
            current[j] = d;
            rowBest = std::min(rowBest, d);
        }
        // Once a whole row is over the limit, later ones are too. A swap reaches two rows back,
        // but a value there below the limit would have left one within it in this row.
        if (rowBest > limit)
            return limit + 1;
        std::swap(before, previous); // the row two back is overwritten next
        std::swap(previous, current);
    }
    // The swap after the last pass left the final row in previous; for an empty a it is still row
    // zero.
    return std::min(previous[m], limit + 1);
}

unsigned allowedEdits(std::string_view typed, std::string_view nameWord)
{
    auto const letters = std::max(typed.size(), nameWord.size());
    return letters >= 8 ? 2 : letters >= 3 ? 1 : 0;
}

std::optional<LatLng> parseLatLng(std::string_view text)
{
    text = trim(text);
    auto const sep = text.find_first_of(",; \t");
    if (sep == std::string_view::npos)
        return std::nullopt;
    auto const latText = trim(text.substr(0, sep));
    // The separator stays in the rest, because a space may come before the comma: "47.5 , 19.05"
    // is cut at the space and the comma is removed next. A decimal comma fails: "47,5 19,05"
    // leaves "5 19,05", which is no number.
    auto rest = trim(text.substr(sep));
    if (!rest.empty() && (rest.front() == ',' || rest.front() == ';'))
        rest = trim(rest.substr(1));
    auto const lat = parseNumber(latText);
    auto const lon = parseNumber(rest);
    if (!lat || !lon || std::abs(*lat) > 90.0 || std::abs(*lon) > 180.0)
        return std::nullopt;
    return LatLng{*lat, *lon};
}

} // namespace trelvanto::transit::places

/*
 * Pins down the pair DecipherHex and EncipherHex, which turn text into hex digits and back under a
 * 32-bit key. Fixed vectors check each direction by itself, and a round trip then joins the two
 * over many texts and keys. Malformed digits must end in a ConversionError that carries the
 * offending pair. The table-driven tests trace the case at hand, so a failure tells which row
 * broke.
 */
#include "support/hiddenstrings.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvanto::support {
namespace {

using namespace std::string_literals;

// Texts are std::string because a plain text may hold zero bytes, which a C string would end at.
struct DecipherCase {
    char const* name;
    std::string hidden;
    std::int32_t key;
    std::string plain;
};

// Vectors worked out by hand from the recurrence with the program's multiplier and addend.
TEST(DecipherHex, GivesThePlainText)
{
    // For key 0x2F6B4D39 the first cipher byte 0x19 XOR 0x4D, bits 8 to 15 of the key, gives 0x54,
    // 'T'. A first byte of 0x4D therefore deciphers to zero.
    const DecipherCase cases[] = {
        {"empty", "", kHiddenKey, ""},
        {"one character, even a bad one", "Z", kHiddenKey, ""},
        {"odd length: the last character is never read", "1916047C23C5DF286C?", 0x2F6B4D39, "Trelvanto"},
        {"known text", "1916047C23C5DF286C", 0x2F6B4D39, "Trelvanto"},
        {"small letters read like capitals", "1916047c23c5df286c", 0x2F6B4D39, "Trelvanto"},
        {"key zero", "546716F1D7C4BB4776", 0, "Trelvanto"},
        {"only the low 16 bits of the key count", "546716F1D7C4BB4776", 0x7FFF0000, "Trelvanto"},
        {"another key", "027E1C61CFCDAFC9DC", 0x12345678, "Trelvanto"},
        {"negative key keeps its low 16 bits", "027E1C61CFCDAFC9DC", static_cast<std::int32_t>(0xF0005678u),
            "Trelvanto"},
        {"cipher byte equal to the key byte gives a zero byte that stays", "4D78", 0x2F6B4D39, "\0\xFF"s},
        {"zero byte in the middle", "5609", 0x12345678, "\0\xFF"s},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = DecipherHex(c.hidden, c.key);
        EXPECT_EQ(plain, c.plain);
        // Integer division drops an unpaired last character: 19 characters give 9 bytes, and a
        // lone "Z" gives none.
        EXPECT_EQ(plain.size(), c.hidden.size() / 2);
    }
}

struct BadPairCase {
    char const* name;
    std::string hidden;
    // A dollar sign and then the two characters as they were typed, letter case and blanks kept.
    std::string pair;
};

TEST(DecipherHex, RefusesAnyBadPairWithItsDollarName)
{
    const BadPairCase cases[] = {
        {"blank", " 1", "$ 1"},
        {"blank second", "1 ", "$1 "},
        {"plus sign", "+1", "$+1"},
        {"minus sign", "-1", "$-1"},
        {"letter after F", "0G", "$0G"},
        {"small letter after f", "g0", "$g0"},
        {"bad pair after sound ones", "1916047C23C5DF28zz", "$zz"},
        {"bad pair before sound ones", "xx1916047C", "$xx"},
        {"prefix characters are not digits", "$1", "$$1"},
        {"non-ASCII byte", "\xC3\xA9", "$\xC3\xA9"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)DecipherHex(c.hidden, kHiddenKey);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no conversion error for \"" << c.hidden << '"';
        } catch (ConversionError const& e) {
            EXPECT_EQ(e.pair(), c.pair);
            EXPECT_NE(std::string(e.what()).find(c.pair), std::string::npos) << e.what();
        }
    }
}

TEST(DecipherHex, SameInputSameOutput)
{
    EXPECT_EQ(DecipherHex("1916047C23C5DF286C", kHiddenKey), DecipherHex("1916047C23C5DF286C", kHiddenKey));
}

TEST(EncipherHex, RoundTripsThroughDecipherHex)
{
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    std::string longText;
    // 7919 is odd, so the values run through all 256 bytes before repeating: 0, 239, 222 and so
    // on.
    for (int i = 0; i < 5000; ++i)
        longText.push_back(static_cast<char>(i * 7919 % 256));
    const std::string texts[] = {
        "",
        "a",
        "hiba@trelvanto.hu",
        "Utazás tervező: árvíztűrő tükörfúrógép",
        "\0\0\0"s,
        everyByte,
        longText,
    };
    // 0x00010000 has its low 16 bits clear, like key 0, while -1 has them all set.
    const std::int32_t keys[] = {kHiddenKey, 0, -1, 0x00010000};
    for (const std::int32_t key : keys) {
        for (std::string const& text : texts) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", length " << text.size());
            const std::string hidden = EncipherHex(text, key);
            EXPECT_EQ(hidden.size(), text.size() * 2);
            EXPECT_EQ(hidden.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(DecipherHex(hidden, key), text);
        }
    }
}

TEST(EncipherHex, MatchesTheWorkedVectors)
{
    // Fixed vectors catch a mistake made alike in both directions, which the round trip would let
    // through.
    EXPECT_EQ(EncipherHex("Trelvanto", 0x2F6B4D39), "1916047C23C5DF286C");
    EXPECT_EQ(EncipherHex("Trelvanto", 0), "546716F1D7C4BB4776");
}

TEST(EncipherHex, OtherKeyGivesOtherText)
{
    const std::string hidden = EncipherHex("www.trelvanto.hu", kHiddenKey);
    // A wrong key raises no error, since the digits are still valid; only the text differs.
    EXPECT_NE(DecipherHex(hidden, kHiddenKey + 1), "www.trelvanto.hu");
}

} // namespace
} // namespace trelvanto::support

// Hidden strings: any text either deciphers to half as many bytes or is refused with the bad pair
// named; enciphering and deciphering are inverses.
#include "fuzz_fail.h"
#include "support/hiddenstrings.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace trelvanto::support;

using trelvanto::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    // Each property must hold for any key, so the extremes of no bits set and all bits set are
    // tried too.
    for (std::int32_t const key : {kHiddenKey, std::int32_t{0}, std::int32_t{-1}}) {
        try {
            std::string const plain = DecipherHex(text, key);
            if (plain.size() != size / 2)
                fail("deciphered length is not half the digits");
            // An odd last digit is dropped, so three digits give one byte and are compared as two.
            // Enciphering writes capitals, while the input may hold small letters.
            std::string upper(text.substr(0, size / 2 * 2));
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (EncipherHex(plain, key) != upper)
                fail("enciphering the plain text does not give the digits back");
        } catch (ConversionError const& e) {
            if (e.pair().size() != 3 || e.pair()[0] != '$')
                fail("the bad pair is not named as $XY");
            if (text.find(e.pair().substr(1)) == std::string_view::npos)
                fail("the named pair is not in the text");
        }
        // This direction takes the input as plain bytes, so it must hold even when the text was
        // refused above. It stands outside the try, so a refusal here ends the run.
        if (DecipherHex(EncipherHex(text, key), key) != text)
            fail("deciphering the enciphered text does not give it back");
    }
    return 0;
}

#pragma once
// Hidden strings: short texts kept in the program only as enciphered hexadecimal digits, so that
// they do not show up as plain text in the executable. They guard nothing; the scheme only keeps
// casual readers of the binary from seeing them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvanto::support {

// The one key of the program and the two constants of the running key. Every hidden string of
// the program is made and read with these; change them only together with every hidden string
// (tools/hide makes new ones).
inline constexpr std::int32_t kHiddenKey = 0x2F6B4D39;
inline constexpr std::uint16_t kCryptMultiplier = 40503;
inline constexpr std::uint16_t kCryptAddend = 11213;

// A hexadecimal pair that is not two hexadecimal digits. The pair is named with the "$" prefix
// of the hexadecimal number it was read as, e.g. "$G1".
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string pair);
    std::string const& pair() const noexcept { return pair_; }

private:
    std::string pair_;
};

// Turns a hidden string into its plain bytes: one byte for each whole pair of digits (a last odd
// digit is ignored). Throws ConversionError, before producing anything, when any pair is not two
// hexadecimal digits (either case).
std::string DecipherHex(std::string_view hidden, std::int32_t key);

// The inverse of DecipherHex: enciphers the plain bytes and writes them as capital hexadecimal
// digits, two for each byte.
std::string EncipherHex(std::string_view plain, std::int32_t key);

} // namespace trelvanto::support

// The program's hidden strings, made with tools/hide (trelvanto-hide TEXT) and read with
// DecipherHex and kHiddenKey. Never edit them by hand.
namespace trelvanto::support::hidden {

// "qrc:/markers/": where the route markers' picture lies; the file name is appended.
inline constexpr std::string_view kIconBase = "3C777E67425381559CBB103B75";
// "hiba@trelvanto.hu": where error reports go.
inline constexpr std::string_view kContactEmail = "25A75ED228E1C3B0BC8E94525E92FD4C51";
// "www.trelvanto.hu": the program's web page.
inline constexpr std::string_view kWebAddress = "3ABE68111A01EFE35769BE0B2F27BF45";

} // namespace trelvanto::support::hidden

/*
 * Converts between plain bytes and hexadecimal digits with a 16-bit running key. For each byte,
 * both directions XOR with the key's high half, then mix the cipher byte into the key. Since both
 * feed in the cipher byte, not the plain one, they pass through the same keys and undo each other.
 */
#include "support/hiddenstrings.h"

#include <optional>
#include <vector>

namespace trelvanto::support {
namespace {

std::optional<unsigned> HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return std::nullopt;
}

// Only bits 8 to 15 of the running key are ever used, so it lives in 16 bits and wraps there.
std::uint16_t NextKey(std::uint16_t key, std::uint8_t cipherByte)
{
    // The sum is unsigned and at most 65535 + 255, so the product below stays under 2^32 before
    // the cast cuts it to 16 bits.
    unsigned const sum = static_cast<unsigned>(key) + cipherByte;
    return static_cast<std::uint16_t>(sum * kCryptMultiplier + kCryptAddend);
}

std::uint8_t KeyByte(std::uint16_t key)
{
    return static_cast<std::uint8_t>(key >> 8);
}

} // namespace

ConversionError::ConversionError(std::string pair)
    : std::runtime_error("'" + pair + "' is not a valid hexadecimal number"), pair_(std::move(pair))
{
}

std::string DecipherHex(std::string_view hidden, std::int32_t key)
{
    // Every pair is read before the first byte is deciphered: one bad pair means no plain text.
    std::vector<std::uint8_t> cipher;
    cipher.reserve(hidden.size() / 2);
    // Written as i + 1 < size because size() - 1 would wrap round on an empty string.
    for (std::size_t i = 0; i + 1 < hidden.size(); i += 2) {
        auto const high = HexDigitValue(hidden[i]);
        auto const low = HexDigitValue(hidden[i + 1]);
        if (!high || !low)
            throw ConversionError("$" + std::string(hidden.substr(i, 2)));
        cipher.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }

    std::string plain;
    plain.reserve(cipher.size());
    // Only the low 16 bits of the key count: 0x12345678 starts at 0x5678, so the first key byte is
    // 0x56.
    auto running = static_cast<std::uint16_t>(key);
    for (const std::uint8_t c : cipher) {
        plain.push_back(static_cast<char>(c ^ KeyByte(running)));
        running = NextKey(running, c);
    }
    return plain;
}

std::string EncipherHex(std::string_view plain, std::int32_t key)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hidden;
    hidden.reserve(plain.size() * 2);
    auto running = static_cast<std::uint16_t>(key);
    for (char const p : plain) {
        // Unsigned, so that c >> 4 stays within 0 to 15 as an index for bytes from 0x80 up.
        auto const c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) ^ KeyByte(running));
        hidden.push_back(kDigits[c >> 4]);
        hidden.push_back(kDigits[c & 0x0F]);
        running = NextKey(running, c);
    }
    return hidden;
}

} // namespace trelvanto::support

#pragma once
// The program's hidden strings, made with tools/hide (trelvanto-hide TEXT) and read with
// DecipherHex and kHiddenKey. Never edit them by hand.

#include <string_view>

namespace trelvanto::hidden {

// "qrc:/markers/": where the route markers' picture lies; the file name is appended.
inline constexpr std::string_view kIconBase = "3C777E67425381559CBB103B75";
// "hiba@trelvanto.hu": where error reports go.
inline constexpr std::string_view kContactEmail = "25A75ED228E1C3B0BC8E94525E92FD4C51";
// "www.trelvanto.hu": the program's web page.
inline constexpr std::string_view kWebAddress = "3ABE68111A01EFE35769BE0B2F27BF45";

} // namespace trelvanto::hidden

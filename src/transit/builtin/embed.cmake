# Turns the built-in network's GTFS files into C++ data, so that the engine carries them without
# Qt resources or files beside the program.
# cmake -DOUTPUT=file.cpp -DFILES="a.txt;b.txt" -P embed.cmake
set(body "")
set(table "")
set(n 0)
# Whole-file regular expressions: a loop over the bytes in CMake takes minutes for a megabyte.
string(REPEAT "[0-9a-f]" 32 sixteenBytes)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "(${sixteenBytes})" "\\1\n    " lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," lines "${lines}")
  set(lines "    ${lines}\n")
  string(APPEND body "unsigned char const file${n}[] = {\n${lines}    0};\n")
  string(APPEND table "        {\"${name}\", text(file${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/transit/builtin by embed.cmake; do not edit.
#include \"transit/builtin/builtin_data.h\"

namespace trelvanto::transit::builtin {
namespace {
std::string_view text(unsigned char const* bytes, std::size_t size)
{
    return {reinterpret_cast<char const*>(bytes), size};
}

${body}} // namespace

std::span<EmbeddedFile const> embeddedFiles()
{
    static EmbeddedFile const files[] = {
${table}    };
    return files;
}

} // namespace trelvanto::transit::builtin
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

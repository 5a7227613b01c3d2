// The CSV reader on any bytes: records, errors and line numbers stay within the text.
#include "fuzz_fail.h"
#include "transit/gtfs/csv.h"
#include "transit/gtfs/source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using trelvanto::transit::gtfs::CsvReader;
using trelvanto::transit::gtfs::CsvTable;
using trelvanto::transit::gtfs::textStream;

using trelvanto::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);

    CsvReader reader(text);
    // The same text streamed in pieces of a size the input picks must read the same records.
    auto const stream = textStream(text);
    CsvReader streamed(*stream, size == 0 ? 1 : 1 + data[0] % 64);
    std::size_t lastLine = 0, records = 0;
    while (true) {
        auto const st = reader.next();
        if (streamed.next() != st || streamed.fields() != reader.fields() || streamed.line() != reader.line()
            || streamed.error() != reader.error())
            fail("a stream in pieces reads other records than the whole text");
        if (st == CsvReader::Status::End)
            break;
        if (st == CsvReader::Status::Error) {
            if (reader.error().empty())
                fail("an error without a reason");
            if (reader.next() != CsvReader::Status::End)
                fail("the reader goes on after an error");
            break;
        }
        if (++records > size + 1)
            fail("more records than bytes");
        if (reader.line() < lastLine || reader.line() == 0)
            fail("line numbers go backwards");
        lastLine = reader.line();
        if (reader.fields().empty())
            fail("a record without fields");
        // Every field is either a view into the text or into the reader's own storage; reading it
        // all lets the address sanitizer check both.
        std::size_t sum = 0;
        for (auto f : reader.fields())
            for (char c : f)
                sum += static_cast<unsigned char>(c);
        (void)sum;
    }

    CsvTable table(text);
    if (table.readHeader()) {
        auto const col = table.column("stop_id");
        while (table.next() == CsvReader::Status::Record)
            (void)table.get(col == CsvTable::missing ? 0 : col);
    }
    return 0;
}

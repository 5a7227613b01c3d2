/*
 * Checks CSV reading at two levels: the record reader, whose whole output is flattened into one
 * string and compared with the expected one, and the table above it, which finds columns by their
 * header names. One list of cases drives two parameterized tests, over text in memory and over a
 * stream cut into pieces. Both ways of input must therefore give the same records, line numbers
 * and errors, and a new case is checked in both.
 */
#include "transit/gtfs/csv.h"
#include "transit/gtfs/source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using trelvanto::transit::gtfs::CsvReader;
using trelvanto::transit::gtfs::CsvTable;
using trelvanto::transit::gtfs::textStream;

namespace {

// Every record joined with '|' between fields and '/' after each record, "!line:error" on error.
std::string readAll(CsvReader& r)
{
    std::string out;
    while (true) {
        auto const st = r.next();
        if (st == CsvReader::Status::End)
            return out;
        // Records read before the error stay in the result, so a case shows both what was accepted
        // and where reading stopped.
        if (st == CsvReader::Status::Error)
            return out + "!" + std::to_string(r.line()) + ":" + r.error();
        for (std::size_t i = 0; i < r.fields().size(); ++i)
            out += (i ? "|" : "") + std::string(r.fields()[i]);
        out += "@" + std::to_string(r.line()) + "/";
    }
}

std::string readAll(std::string_view text)
{
    CsvReader r(text);
    return readAll(r);
}

struct CsvCase {
    // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
    char const* name;
    std::string text;
    char const* expected;
};

class CsvCases : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvCases, ReadsRecords)
{
    EXPECT_EQ(readAll(GetParam().text), GetParam().expected);
}

// Read from a stream in pieces of every small size, each record and field is cut somewhere: at a
// quote that may be the first of a pair, between CR and LF, inside the byte-order mark.
TEST_P(CsvCases, ReadsTheSameRecordsFromAStreamInPieces)
{
    // 64 bytes hold any of these texts whole.
    for (std::size_t piece : {1, 2, 3, 4, 5, 7, 11, 64}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        auto const stream = textStream(GetParam().text);
        CsvReader r(*stream, piece);
        EXPECT_EQ(readAll(r), GetParam().expected);
    }
}

// Blank lines give no record but still count, hence "b@4". The byte-order mark is a separate
// literal because "\xBF" would take the following "a" as another hex digit.
INSTANTIATE_TEST_SUITE_P(Rfc4180, CsvCases,
    ::testing::Values(CsvCase{"plain", "a,b\n1,2\n", "a|b@1/1|2@2/"}, CsvCase{"crlf", "a,b\r\n1,2\r\n", "a|b@1/1|2@2/"},
        CsvCase{"no_final_newline", "a,b\n1,2", "a|b@1/1|2@2/"},
        CsvCase{"bom",
            "\xEF\xBB\xBF"
            "a,b\n1,2\n",
            "a|b@1/1|2@2/"},
        CsvCase{"blank_lines", "a\n\n\r\nb\n\n", "a@1/b@4/"}, CsvCase{"empty_fields", ",,\n", "||@1/"},
        CsvCase{"quoted_comma", "\"x,y\",z\n", "x,y|z@1/"},
        CsvCase{"doubled_quotes", "\"say \"\"hi\"\"\",z\n", "say \"hi\"|z@1/"},
        CsvCase{"quoted_newline_counts_lines", "\"two\nlines\",z\nnext\n", "two\nlines|z@1/next@3/"},
        CsvCase{"empty_quoted", "\"\",x\n", "|x@1/"},
        CsvCase{"stray_after_quote", "\"a\"  ,b\r\n\"\"\"\"\r\n", "a|b@1/\"@2/"},
        CsvCase{"accents_pass_through", "Deák Ferenc tér,Széll Kálmán tér\n", "Deák Ferenc tér|Széll Kálmán tér@1/"},
        CsvCase{"lone_cr", "a\rb\r", "a@1/b@2/"},
        CsvCase{"unterminated_quote", "a\n\"open,b\nc\n", "a@1/!2:unterminated quoted field"},
        CsvCase{"empty_text", "", ""}, CsvCase{"only_bom", "\xEF\xBB\xBF", ""}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CsvTable, FindsColumnsInAnyOrderAndReadsMissingOnesAsEmpty)
{
    CsvTable t(" stop_name ,stop_id\n\"Deák tér\",s1\nshort\n");
    ASSERT_TRUE(t.readHeader());
    // A column the header lacks gives a marker that get() reads as empty.
    auto const id = t.column("stop_id"), name = t.column("stop_name"), lat = t.column("stop_lat");
    EXPECT_EQ(lat, CsvTable::missing);
    ASSERT_EQ(t.next(), CsvReader::Status::Record);
    EXPECT_EQ(t.get(id), "s1");
    EXPECT_EQ(t.get(name), "Deák tér");
    EXPECT_EQ(t.get(lat), "");
    ASSERT_EQ(t.next(), CsvReader::Status::Record);
    EXPECT_EQ(t.get(id), ""); // a short row: the missing field reads as empty
    EXPECT_EQ(t.next(), CsvReader::Status::End);
}

TEST(CsvTable, EmptyTextHasNoHeader)
{
    CsvTable t("");
    EXPECT_FALSE(t.readHeader());
}

} // namespace

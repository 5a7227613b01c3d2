// Writes the fuzzers' seed corpora into a folder of the build: pieces of the real feeds beside the
// project, the small feed of base_feed.h, and a few hand-made inputs. Nothing is copied into the
// project itself.
//
// usage: fuzz_make_seeds <seeds folder> <data folder>
#include "base_feed.h"

#include "realtime.pb.h"
#include "transit/gtfs/source.h"
#include "transit/snapshot/snapshot_cache.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::literals;
using trelvanto::fuzz::kBaseFeed;

namespace {

// The size in bytes at which piece() cuts. A newline standing exactly at index 8192 is kept, so a
// piece can be one byte longer than this.
constexpr std::size_t kPieceSize = 8192;

// Counts the files written and also numbers the hand-made seeds. The count runs on across folders,
// so adding a seed early in main renames the numbered ones after it.
int written = 0;

void write(fs::path const& file, std::string const& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in an error state that write() does not clear, so this one
    // test covers both.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", file.c_str());
        std::exit(1);
    }
    ++written;
}

// The head of a text, cut at the end of a line.
std::string piece(std::string const& text, std::size_t size = kPieceSize)
{
    if (text.size() <= size)
        return text;
    // The search starts at index `size` and goes backwards. With size 4, "ab\ncd\n" finds the
    // newline at index 2 and gives "ab\n"; a text without a newline that early is cut at exactly
    // `size` bytes, perhaps inside a character.
    auto const nl = text.rfind('\n', size);
    return text.substr(0, nl == std::string::npos ? size : nl + 1);
}

// Reads those files of a feed that kBaseFeed names, keyed by file name. The bytes are copied into
// strings, so the result outlives the source. A source that cannot be opened gives a message and
// an empty map, and the run goes on.
std::map<std::string, std::string> feedFiles(fs::path const& source)
{
    std::map<std::string, std::string> files;
    auto const src = trelvanto::transit::gtfs::openSource(source);
    if (!src->openError().empty()) {
        std::fprintf(stderr, "skipping %s: %s\n", source.c_str(), src->openError().c_str());
        return files;
    }
    for (auto const& f : kBaseFeed)
        if (auto file = src->read(f.name); file.contents)
            files.emplace(f.name, std::string(file.contents->begin(), file.contents->end()));
    return files;
}

std::string zipOf(std::map<std::string, std::string> const& files)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!z) {
        std::fprintf(stderr, "cannot make a zip: %s\n", zip_error_strerror(&error));
        std::exit(1);
    }
    // The archive took over the buffer when it was opened, and zip_close() lets go of it. This
    // extra reference keeps the finished bytes readable after that, until zip_source_free() below.
    zip_source_keep(buffer);
    for (auto const& [name, text] : files) {
        // The 0 leaves the text's memory with the caller: libzip does not free it. The data is
        // read during zip_close(), so `files` has to stay unchanged until then.
        zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            std::fprintf(stderr, "cannot add %s to a zip: %s\n", name.c_str(), zip_strerror(z));
            std::exit(1);
        }
    }
    if (zip_close(z) != 0) {
        std::fprintf(stderr, "cannot finish a zip: %s\n", zip_strerror(z));
        std::exit(1);
    }
    std::string bytes;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(st.size);
        auto const got = zip_source_read(buffer, bytes.data(), st.size);
        // A failed read returns -1, which gives an empty string here; a short one trims the string
        // to what came.
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

// A missing file gives an empty string, which main takes as the sign to leave out the seed of the
// whole zip.
std::string readFile(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the eight bytes of the double before the four of the precision, in the machine's own byte
// order: twelve in all, without the padding a struct could add.
std::string doubleAndPrecision(double value, std::int32_t precision)
{
    std::string bytes(sizeof value + sizeof precision, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    std::memcpy(bytes.data() + sizeof value, &precision, sizeof precision);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <seeds folder> <data folder>\n", argv[0]);
        return 2;
    }
    fs::path const out = argv[1], data = argv[2];
    // Everything under the given folder is deleted first, so that seeds of an earlier run whose
    // numbers have since shifted do not linger. The folder must hold nothing that is still wanted.
    fs::remove_all(out);

    std::map<std::string, std::map<std::string, std::string>> feeds;
    feeds["base"] = trelvanto::fuzz::baseFeedFiles();
    feeds["kecskemet"] = feedFiles(data / "kecskemet-2020/gtfs_kecskemet.zip");
    feeds["queens"] = feedFiles(data / "reference/queens-bus/feed.zip");
    feeds["bkk"] = feedFiles(data / "bkk-2025-12");

    for (auto const& [feed, files] : feeds) {
        std::map<std::string, std::string> pieces;
        for (auto const& [name, text] : files) {
            pieces[name] = piece(text);
            write(out / "fuzz_csv" / (feed + "-" + name), pieces[name]);
            // The seed begins with one byte giving the file's position in kBaseFeed, and the piece
            // follows: the fourth file starts with 0x03. Reordering kBaseFeed therefore changes
            // these seeds.
            for (std::size_t i = 0; i < kBaseFeed.size(); ++i)
                if (kBaseFeed[i].name == name)
                    write(out / "fuzz_gtfs_file" / (feed + "-" + name),
                        std::string(1, static_cast<char>(i)) + pieces[name]);
        }
        if (feed != "bkk") // partial: no trips, no stop times
            write(out / "fuzz_feed_zip" / (feed + "-pieces.zip"), zipOf(pieces));
    }
    for (auto const* text : {"a,\"b\"\"c\",d\r\ne,f\n", "\xEF\xBB\xBFx,y\n\n\n\"open", "\"q\" x,\"\",\r\r\n,,\n"})
        write(out / "fuzz_csv" / ("quoting-" + std::to_string(written)), text);

    if (auto const whole = readFile(data / "kecskemet-2020/gtfs_kecskemet.zip"); !whole.empty())
        write(out / "fuzz_feed_zip" / "kecskemet.zip", whole);

    // Snapshots of the small feed in both footpath modes: every array of the format, in a few kilobytes.
    for (auto const mode : {trelvanto::transit::FootpathMode::Transfers, trelvanto::transit::FootpathMode::Walking}) {
        trelvanto::transit::TimetableOptions options;
        options.footpaths = mode;
        auto const compiled
            = trelvanto::transit::compileFeed(*trelvanto::transit::gtfs::memorySource(feeds["base"]), options);
        // Unlike a real feed that is absent, a small feed that does not compile ends the run, as
        // no snapshot can be made of it.
        if (!compiled.ok()) {
            std::fprintf(stderr, "the small feed does not compile: %s\n", compiled.error.c_str());
            return 1;
        }
        write(out / "fuzz_snapshot" / ("base-" + std::to_string(written) + ".snapshot"),
            trelvanto::transit::snapshotBytes("fuzz seed", compiled.feed));
    }

    for (auto const* text :
        {"3C777E67425381559CBB103B75", "25A75ED228E1C3B0BC8E94525E92FD4C51", "3abe68111a01efe3", "G1", "ABC", ""})
        write(out / "fuzz_decipher_hex" / ("hidden-" + std::to_string(written)), text);

    for (auto const* text : {"Deák", "deak ferenc ter m", "Széll K. tér", "Nyugati pu.", "Margit híd, budai hídfő H",
             "47.4977, 19.0541", "47.4977 19.0541", "47,4977;19,0541", "Örs vezér tere M+H",
             "Deák Ferenc tér M\nDeák Ferenc tér\nAstoria M\nAstoria\nastoria"})
        write(out / "fuzz_place_finder" / ("text-" + std::to_string(written)), text);

    // The sv literals carry their length, so the last text keeps what follows its NUL; a plain
    // char pointer would end there. The third has single-byte accents, which are not valid UTF-8.
    for (std::string_view const text : {"Deák Ferenc tér\r\nKeleti pályaudvar\r\nÖrs vezér tere"sv,
             "\xEF\xBB\xBF"
             "Astoria\nBlaha Lujza tér\n"sv,
             "Sz\xE9ll K\xE1lm\xE1n t\xE9r\r\n\xD5rs vez\xE9r tere\r\n"sv, "a\rb\r\rc\n\r\nd"sv,
             "Nyugati pu.\0ignored after a NUL\n"sv})
        write(out / "fuzz_address_list" / ("list-" + std::to_string(written)), std::string(text));

    struct Coordinate {
        double value;
        std::int32_t precision;
    };
    for (auto const c : {Coordinate{47.497912, 0}, Coordinate{19.040235, 6}, Coordinate{-0.125, 2},
             Coordinate{1.5e-5, 0}, Coordinate{123456789.123456789, 3}, Coordinate{0.0, 17}, Coordinate{-180.0, 1},
             Coordinate{85.0511287798066, 15}})
        write(out / "fuzz_coordinate_text" / ("coordinate-" + std::to_string(written)),
            doubleAndPrecision(c.value, c.precision));

    // Live feeds over the small feed's trips: a delay, a skipped stop, a cancellation, an alert.
    {
        trelvanto::live::pb::FeedMessage m;
        m.mutable_header()->set_gtfs_realtime_version("2.0");
        // Seconds since 1970: 08:00 UTC on 2 March 2026, the day that the start dates of the two
        // trips below name.
        m.mutable_header()->set_timestamp(1'772'438'400);
        auto* u = m.add_entity()->mutable_trip_update();
        u->mutable_trip()->set_trip_id("T1");
        u->mutable_trip()->set_start_date("20260302");
        auto* s = u->add_stop_time_update();
        s->set_stop_id("B");
        s->mutable_departure()->set_delay(120);
        s = u->add_stop_time_update();
        s->set_stop_id("C");
        s->set_schedule_relationship(trelvanto::live::pb::TripUpdate::StopTimeUpdate::SKIPPED);
        auto* c = m.add_entity()->mutable_trip_update()->mutable_trip();
        c->set_trip_id("T3");
        c->set_start_date("20260302");
        c->set_schedule_relationship(trelvanto::live::pb::TripDescriptor::CANCELED);
        auto* a = m.add_entity()->mutable_alert();
        a->add_informed_entity()->set_route_id("M2");
        a->mutable_header_text()->add_translation()->set_text("Pótlóbusz");
        write(out / "fuzz_live_feed" / "delays.pb", m.SerializeAsString());
    }

    std::printf("%d seed files in %s\n", written, out.c_str());
    return 0;
}

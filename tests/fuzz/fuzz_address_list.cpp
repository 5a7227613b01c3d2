// The address-list reader on any bytes: UTF-8 or Windows-1250, any line ends, NULs and marks;
// the file reader gives exactly what the parser gives for the same bytes.
#include "app/addresslist.h"
#include "fuzz_fail.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace trelvanto::app;

using trelvanto::fuzz::fail;

namespace {

// The process id in the name keeps fuzzers running side by side from overwriting each other's
// file. The path is worked out once, on the first call.
QString const& listPath()
{
    static QString const path = QDir::temp().filePath(QStringLiteral("trelvanto-fuzz-%1.txt").arg(::getpid()));
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { QFile::remove(listPath()); }
} removeAtExit;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    QStringList const items = parseAddressList(bytes);
    // Counts '\r' and '\n' separately, so a "\r\n" adds two and the limit is an upper bound:
    // "a\r\nb" has 2 breaks and may give up to 3 items. Empty input may give at most one.
    qsizetype breaks = 0;
    for (char c : bytes)
        breaks += c == '\n' || c == '\r';
    if (items.size() > breaks + 1)
        fail("more addresses than lines");
    for (QString const& item : items)
        if (item.contains(u'\n') || item.contains(u'\r') || item.contains(QChar(0)))
            fail("a line end or NUL inside an address");
    (void)decodeUtf8OrWindows1250(bytes);

    {
        // The inner scope closes the file, which flushes it before readAddressList opens the same
        // path. Truncate removes the tail of a longer earlier input.
        QFile file(listPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            fail("cannot write the temporary list");
    }
    auto const read = readAddressList(listPath());
    if (!read.ok())
        fail("a readable file is refused");
    if (read.items != items)
        fail("the file reader and the parser disagree");
    return 0;
}

// Reading an address list file: line ends, empty lines, NUL, byte-order mark, code pages, and the
// files that cannot be opened.
#include "addresslist_test.h"

#include "app/addresslist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using trelvanto::app::parseAddressList;
using trelvanto::app::readAddressList;

// Address lists are checked here as raw bytes and as files on disk. Each row of bytes goes through
// parseAddressList and then, written to a temporary file, through readAddressList, and both must
// give the same items. The failure cases then read paths that cannot be opened and a file under a
// lock, and compare the message with the full path in it. The lock cases depend on their order,
// since they reuse one file and each releases its lock before the next begins.
void AddressListTest::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items");
    const QStringList ab = {QStringLiteral("Deák tér"), QStringLiteral("Oktogon")};
    // The accented letters are written as bytes, so the row does not depend on how this source
    // file is encoded.
    QTest::newRow("CR LF") << QByteArray("De\xC3\xA1k t\xC3\xA9r\r\nOktogon\r\n") << ab;
    QTest::newRow("LF") << QByteArray("De\xC3\xA1k t\xC3\xA9r\nOktogon\n") << ab;
    QTest::newRow("CR") << QByteArray("De\xC3\xA1k t\xC3\xA9r\rOktogon\r") << ab;
    QTest::newRow("no final break") << QByteArray("De\xC3\xA1k t\xC3\xA9r\nOktogon") << ab;
    QTest::newRow("mixed, CR LF is one break")
        << QByteArray("a\r\nb\nc\rd")
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // After "a" and its break come LF, CR LF and CR, each ending one empty line, so three empty
    // items precede "b".
    QTest::newRow("empty lines are items") << QByteArray(
        "a\n\n\r\n\rb\n") << QStringList{QStringLiteral("a"), QString(), QString(), QString(), QStringLiteral("b")};
    // A break ends a line and does not open another, so there is no second empty item after it.
    QTest::newRow("one break is one empty item") << QByteArray("\n") << QStringList{QString()};
    QTest::newRow("blanks kept") << QByteArray("  a \t\nb  ")
                                 << QStringList{QStringLiteral("  a \t"), QStringLiteral("b  ")};
    // The length is given because the array would otherwise end at the NUL; "b" still counts
    // although no break follows it.
    QTest::newRow("NUL ends the list") << QByteArray("a\nb\0c\nd", 7)
                                       << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Nothing stands before the NUL, so the list is empty rather than holding one empty item.
    QTest::newRow("NUL first") << QByteArray("\0a\n", 3) << QStringList{};
    QTest::newRow("UTF-8 mark dropped") << QByteArray("\xEF\xBB\xBFOktogon\nDe\xC3\xA1k t\xC3\xA9r")
                                        << QStringList{QStringLiteral("Oktogon"), QStringLiteral("Deák tér")};
    // The literal is split because "b" is a hex digit and would be taken into the escape before
    // it.
    QTest::newRow("mark only inside stays") << QByteArray("a\n\xEF\xBB\xBF"
                                                          "b")
                                            << QStringList{QStringLiteral("a"), QStringLiteral("\uFEFFb")};
    // ő and ű exist in Windows-1250 only, not in Latin-1.
    QTest::newRow("Windows-1250") << QByteArray(
        "Sz\xE9ll K\xE1lm\xE1n t\xE9r\r\nF\xF5v\xE1m t\xE9r\r\n\xDCll\xF5i \xFAt \xFB\x8A\x9E")
                                  << QStringList{QStringLiteral("Széll Kálmán tér"), QStringLiteral("Fővám tér"),
                                         QStringLiteral("Üllői út űŠž")};
    // Each line in its own code page: one stray byte spoils no other line.
    QTest::newRow("UTF-8 and Windows-1250 lines")
        << QByteArray("F\xC5\x91v\xC3\xA1m t\xC3\xA9r\r\nF\xF5v\xE1m t\xE9r\r\n\xC3\x9Cll\xC5\x91i \xC3\xBAt")
        << QStringList{QStringLiteral("Fővám tér"), QStringLiteral("Fővám tér"), QStringLiteral("Üllői út")};
    // A lone C5 is not valid UTF-8, so that line alone is read as Windows-1250, where the byte is
    // "Ĺ"; the lines around it stay UTF-8.
    QTest::newRow("UTF-8 cut in the middle of a letter") << QByteArray(
        "Deák\n\xC5\nKálvin") << QStringList{QStringLiteral("Deák"), QStringLiteral("Ĺ"), QStringLiteral("Kálvin")};
    QTest::newRow("UTF-8 with every Hungarian letter")
        << QStringLiteral("áéíóöőúüű ÁÉÍÓÖŐÚÜŰ").toUtf8() << QStringList{QStringLiteral("áéíóöőúüű ÁÉÍÓÖŐÚÜŰ")};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void AddressListTest::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    // The parser is tried on its own first, so a failure here is not one of file handling.
    QCOMPARE(parseAddressList(bytes), items);

    // The same through a file.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("címek.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes, which the read below would otherwise miss.
    file.close();
    auto const read = readAddressList(file.fileName());
    // An empty list is a success too: the rows without items must pass this check.
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.items, items);
}

void AddressListTest::openFailures()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nincs.txt"));
    auto read = readAddressList(missing);
    QCOMPARE(read.error, QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    QVERIFY(read.items.isEmpty());

    // A relative name is reported with its full path.
    const QString old = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back before the comparison,
    // which leaves the function when it fails.
    QDir::setCurrent(dir.path());
    read = readAddressList(QStringLiteral("nincs.txt"));
    QDir::setCurrent(old);
    QCOMPARE(read.error, QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));

    read = readAddressList(dir.path());
    QCOMPARE(read.error, QStringLiteral("Cannot open file \"%1\". Is a directory").arg(dir.path()));

    // A file that another program holds locked for writing.
    const QString locked = dir.filePath(QStringLiteral("zarolt.txt"));
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a\n");
    // The line must be on disk by now: this object stays open, and the later reads expect to find
    // "a".
    file.flush();
    // A flock lock belongs to the open file it was taken through, so a second open in the same
    // process meets it just as another program would.
    int const fd = ::open(QFile::encodeName(locked).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    read = readAddressList(locked);
    // Only the start is compared, because the reason after it is left open here.
    QVERIFY2(read.error.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(locked)), qPrintable(read.error));
    QVERIFY(read.items.isEmpty());
    ::close(fd);

    // Other readers do not stop it, and reading leaves no lock behind.
    int const reader = ::open(QFile::encodeName(locked).constData(), O_RDONLY | O_CLOEXEC);
    // Shared locks get along with each other, so a read beside this one must succeed.
    QCOMPARE(::flock(reader, LOCK_SH | LOCK_NB), 0);
    QCOMPARE(readAddressList(locked).items, QStringList{QStringLiteral("a")});
    ::close(reader);
    int const writer = ::open(QFile::encodeName(locked).constData(), O_RDWR | O_CLOEXEC);
    // An exclusive lock is granted only if no other is held, so this fails at once if the read
    // above left its lock behind.
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    ::close(writer);
}

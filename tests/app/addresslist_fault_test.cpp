// Address lists that are not lists: a device, a FIFO, a file far too large. Each is refused
// unread with a message and leaves the trip dialog's lists as they were; a list just under the
// limit is read whole and in order, off the GUI thread, with its progress told as it goes.
#include "app/addresslist.h"
#include "app/tripdialog.h"
#include "common/testmain.h"
#include "window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace trelvanto::app;

namespace {

// The big list is built once and then read three ways: straight through readAddressList, by
// AddressListLoader on its thread, and by the trip dialog. Its lines carry a running number, so
// expectedLine can work out any item without the file being kept in memory. The bad files go
// through readAddressList first, and the message it gives is then the one the dialog must show.
// The 64 KB margin leaves room for the last chunk: the longest line takes 47 bytes, so 1024 of
// them overshoot by at most 48128.
constexpr qint64 kListBytes = kMaxAddressListBytes - 64 * 1024;

// "Budapest, Fő utca 17. (000017)" and so on, CRLF-ended, until the file holds about kListBytes.
qsizetype writeBigList(QString const& path)
{
    QFile file(path);
    // Failure is -1, never 0 lines, and initTestCase stops the whole run on either.
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    static char const* const streets[] = {"Fő utca", "Üllői út", "Széll Kálmán tér", "Andrássy út", "Őrmező"};
    // Kept in step with expectedLine().
    QByteArray chunk;
    qsizetype lines = 0;
    qint64 written = 0;
    while (written < kListBytes) {
        chunk.clear();
        // The line number runs on from chunk to chunk, which keeps the bracketed numbers unique
        // and rising.
        for (int k = 0; k < 1024; ++k, ++lines)
            chunk += "Budapest, " + QByteArray(streets[lines % 5]) + ' ' + QByteArray::number(lines % 200 + 1) + ". ("
                + QByteArray::number(lines).rightJustified(7, '0') + ")\r\n";
        if (file.write(chunk) != chunk.size())
            return -1;
        written += chunk.size();
    }
    // The file is closed as it goes out of scope here, so the size that initTestCase asks for next
    // includes the last chunk.
    return lines;
}

QString expectedLine(qsizetype line)
{
    static QStringList const streets{QStringLiteral("Fő utca"), QStringLiteral("Üllői út"),
        QStringLiteral("Széll Kálmán tér"), QStringLiteral("Andrássy út"), QStringLiteral("Őrmező")};
    return QStringLiteral("Budapest, %1 %2. (%3)")
        .arg(streets[line % 5])
        .arg(line % 200 + 1)
        .arg(line, 7, 10, QLatin1Char('0'));
}

// A file of that size with nothing written: it takes no room on the disk.
bool writeSparse(QString const& path, qint64 size)
{
    QFile file(path);
    // The file starts with a proper address, so its size alone has to get it refused; the resize
    // then extends it with zeros.
    return file.open(QIODevice::WriteOnly) && file.write("Deák tér\n") > 0 && file.resize(size);
}

// The files in dir_ are made once and shared by the tests, which only read them; small.txt is the
// exception, written afresh for each row of refusedUnread.
class AddressListFaultTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        lines_ = writeBigList(path("big.txt"));
        QVERIFY(lines_ > 0);
        // If the text of the lines grows past the margin, this fails here rather than as a
        // puzzling refusal in the later tests.
        QVERIFY(QFileInfo(path("big.txt")).size() <= kMaxAddressListBytes);
        // Nobody ever writes to this FIFO, so a plain blocking open for reading would hang the
        // test.
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo.txt")).constData(), 0600) == 0);
        QVERIFY(writeSparse(path("200MB.txt"), 200 * 1024 * 1024));
        // The smallest size over the limit, to catch a comparison that is off by one.
        QVERIFY(writeSparse(path("16MB+1.txt"), kMaxAddressListBytes + 1));
        // The link is symbolic, so the kind of file must be judged by its target, not by the link
        // itself.
        QVERIFY(QFile::link(path("fifo.txt"), path("link.txt")));
    }

    void refusedUnread_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QString const notAFile = QStringLiteral("nem közönséges fájl, hanem eszköz vagy csővezeték");
        QString const tooLarge = QStringLiteral("túl nagy címlistának: legfeljebb 16 MB-os fájl olvasható be");
        // This device never comes to an end, so reading it whole would not finish.
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << notAFile;
        QTest::newRow("FIFO") << path("fifo.txt") << notAFile;
        QTest::newRow("link to a FIFO") << path("link.txt") << notAFile;
        QTest::newRow("200 MB") << path("200MB.txt") << tooLarge;
        QTest::newRow("one byte too many") << path("16MB+1.txt") << tooLarge;
    }

    // The dialog takes each in without waiting on it, says why in one message, and keeps its lists.
    void refusedUnread()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        auto const read = readAddressList(file);
        QCOMPARE(int(read.outcome), int(AddressListRead::Outcome::Refused));
        QVERIFY(read.items.isEmpty());
        QVERIFY2(read.error.contains(QStringLiteral("„%1”").arg(file)) && read.error.contains(message),
            qPrintable(read.error));

        QFile list(path("small.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("Oktogon\nAstoria\n");
        list.close();
        QStringList errors;
        QString chosen = list.fileName();
        TripDialog::Services services;
        services.runOpenDialog = [&](QFileDialog&) { return chosen; };
        services.showError = [&](QString const& text) { errors << text; };
        // Errors and plain messages land in one list, so the comparison below also catches a
        // second message of the other kind.
        services.showMessage = [&](QString const& text) { errors << text; };
        TripDialog dialog(nullptr, services);
        btnOpen(dialog)->click();
        QTRY_COMPARE(cbHonnan(dialog)->count(), 2);
        // The second entry is chosen because a refilled list would fall back from it; the first
        // could look untouched by chance.
        cbHova(dialog)->setCurrentIndex(1);

        chosen = file;
        btnOpen(dialog)->click();
        QTRY_COMPARE(errors, QStringList{read.error});
        QVERIFY(btnOpen(dialog)->isEnabled() && btnOK(dialog)->isEnabled());
        QCOMPARE(cbHonnan(dialog)->count(), 2);
        QCOMPARE(cbHova(dialog)->count(), 2);
        QCOMPARE(cbHonnan(dialog)->currentText(), QStringLiteral("Oktogon"));
        QCOMPARE(cbHova(dialog)->currentText(), QStringLiteral("Astoria"));
    }

    void justUnderTheLimitIsReadWhole()
    {
        auto const read = readAddressList(path("big.txt"));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.items.size(), lines_);
        QCOMPARE(read.items.front(), expectedLine(0));
        // The middle item shows lines lost or swapped between the two ends, which the count and
        // the end items could miss.
        QCOMPARE(read.items[lines_ / 2], expectedLine(lines_ / 2));
        QCOMPARE(read.items.back(), expectedLine(lines_ - 1));

        // The flag is set before the call, so the read has to notice it by itself and report
        // Cancelled instead of a list.
        std::atomic<bool> const stop{true};
        QCOMPARE(int(readAddressList(path("big.txt"), {}, &stop).outcome), int(AddressListRead::Outcome::Cancelled));
    }

    // On another thread, telling how far it has come, to the end.
    void loaderTellsItsProgress()
    {
        AddressListLoader loader;
        QSignalSpy progress(&loader, &AddressListLoader::progress);
        QSignalSpy finished(&loader, &AddressListLoader::finished);
        loader.start(path("big.txt"));
        QVERIFY(loader.busy());
        // The wait runs the event loop, which delivers the signals that come from the other
        // thread.
        QVERIFY(finished.wait(60000));
        QVERIFY(!loader.busy());
        QVERIFY(progress.size() > 10);
        qint64 last = 0;
        for (auto const& p : progress) {
            // Progress may repeat a value but must not go back, and the last value has to be the
            // full file size.
            QVERIFY(p[0].toLongLong() >= last);
            last = p[0].toLongLong();
        }
        QCOMPARE(last, QFileInfo(path("big.txt")).size());
        QCOMPARE(progress.back()[1].toLongLong(), last);
        auto const read = finished.front().front().value<AddressListRead>();
        QCOMPARE(read.items.size(), lines_);
    }

    void tripDialogTakesTheWholeList()
    {
        QStringList errors;
        TripDialog::Services services;
        services.runOpenDialog = [this](QFileDialog&) { return path("big.txt"); };
        services.showError = [&](QString const& text) { errors << text; };
        services.showMessage = [&](QString const& text) { errors << text; };
        TripDialog dialog(nullptr, services);
        btnOpen(dialog)->click();
        // Nothing can be started twice while the list is read.
        QVERIFY(!btnOpen(dialog)->isEnabled() && !btnOK(dialog)->isEnabled());
        // The button coming back is the sign that reading has ended, whether it went well or not,
        // so errors are looked at next.
        QTRY_VERIFY_WITH_TIMEOUT(btnOpen(dialog)->isEnabled(), 60000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(qsizetype(cbHonnan(dialog)->count()), lines_);
        QCOMPARE(qsizetype(cbHova(dialog)->count()), lines_);
        QCOMPARE(cbHonnan(dialog)->currentText(), expectedLine(0));
        QCOMPARE(cbHova(dialog)->itemText(int(lines_ - 1)), expectedLine(lines_ - 1));
    }

private:
    QString path(char const* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Removes the folder and all the test files when the test object goes.
    QTemporaryDir dir_;
    qsizetype lines_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return runGuiTests<AddressListFaultTest>(argc, argv);
}

#include "addresslist_fault_test.moc"

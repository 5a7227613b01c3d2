// An address list far larger than any real one (100 MB): it is read whole and in order, and the
// trip dialog takes it into both lists without losing a line.
#include "app/addresslist.h"
#include "app/tripdialog.h"
#include "common/testmain.h"
#include "window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace trelvanto::app;

namespace {

// A minimum, not an exact size: writeBigList() stops after the first whole chunk that reaches
// these 104857600 bytes.
constexpr qint64 kListBytes = 100 * 1024 * 1024;

// "Budapest, Fő utca 17. (000017)" and so on, CRLF-ended, until the file holds kListBytes.
qsizetype writeBigList(QString const& path)
{
    QFile file(path);
    // The -1 returned here or on a short write fails the lines_ > 0 check in initTestCase().
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    static char const* const streets[] = {"Fő utca", "Üllői út", "Széll Kálmán tér", "Andrássy út", "Őrmező"};
    // Kept in step with expectedLine().
    QByteArray chunk;
    qsizetype lines = 0;
    qint64 written = 0;
    // Each pass writes 4096 lines, so the count returned is a multiple of 4096 and the file
    // overshoots by less than one chunk.
    while (written < kListBytes) {
        chunk.clear();
        // The running number makes each line unique, so a lost, doubled or shifted line can be
        // told from its neighbours.
        for (int k = 0; k < 4096; ++k, ++lines)
            chunk += "Budapest, " + QByteArray(streets[lines % 5]) + ' ' + QByteArray::number(lines % 200 + 1) + ". ("
                + QByteArray::number(lines).rightJustified(7, '0') + ")\r\n";
        if (file.write(chunk) != chunk.size())
            return -1;
        written += chunk.size();
    }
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

class AddressListFaultTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot first and skips the tests if it fails, so both can rely on the file
    // and on lines_.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        lines_ = writeBigList(path());
        QVERIFY(lines_ > 0);
        QVERIFY(QFileInfo(path()).size() >= kListBytes);
    }

    void hundredMegabytesAreReadWhole()
    {
        auto const read = trelvanto::app::readAddressList(path());
        QVERIFY2(read.ok(), qPrintable(read.error));
        // Checked before the items are indexed; with the count right, a shift inside the list
        // would still show in the middle or last sample.
        QCOMPARE(read.items.size(), lines_);
        QCOMPARE(read.items.front(), expectedLine(0));
        QCOMPARE(read.items[lines_ / 2], expectedLine(lines_ / 2));
        QCOMPARE(read.items.back(), expectedLine(lines_ - 1));
    }

    void tripDialogTakesHundredMegabytes()
    {
        QStringList errors;
        TripDialog::Services services;
        // Hands the path back without a dialog waiting for input. The two callbacks below collect
        // messages in errors, which is declared before dialog because they hold a reference to it.
        services.runOpenDialog = [this](QFileDialog&) { return path(); };
        services.showError = [&](QString const& text) { errors << text; };
        services.showMessage = [&](QString const& text) { errors << text; };
        TripDialog dialog(nullptr, services);
        btnOpen(dialog)->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        // count() returns int, and QCOMPARE wants both sides of one type.
        QCOMPARE(qsizetype(cbHonnan(dialog)->count()), lines_);
        QCOMPARE(qsizetype(cbHova(dialog)->count()), lines_);
        QCOMPARE(cbHonnan(dialog)->currentText(), expectedLine(0));
        QCOMPARE(cbHova(dialog)->itemText(int(lines_ - 1)), expectedLine(lines_ - 1));
    }

private:
    QString path() const { return dir_.filePath(QStringLiteral("big.txt")); }

    QTemporaryDir dir_;
    qsizetype lines_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return runGuiTests<AddressListFaultTest>(argc, argv);
}

#include "addresslist_fault_test.moc"

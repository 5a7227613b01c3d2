#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace trelvanto::app {

// No list a person keeps comes near this; past it the file is not read at all.
inline constexpr qint64 kMaxAddressListBytes = 16 * 1024 * 1024;

// The addresses of an address list file, one a line, in the order of the lines. Each line is
// decoded on its own, so that one stray byte spoils no more than its own line.
QStringList parseAddressList(QByteArray bytes);

// Text of the bytes: UTF-8 when they are valid UTF-8, else Windows-1250, the code page that
// lists made on Windows use in Hungary.
QString decodeUtf8OrWindows1250(QByteArrayView bytes);

struct AddressListRead {
    enum class Outcome {
        Read,
        CannotOpen, // error: "Cannot open file "<full path>". <reason>"
        Refused,    // not a regular file, or too large: nothing was read
        Cancelled,
    };
    Outcome outcome = Outcome::Read;
    QStringList items;
    QString error;
    [[nodiscard]] bool ok() const { return outcome == Outcome::Read; }
};

// Told how far the read has come, in bytes of the file's size.
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

// Reads the whole file, opened for reading only; while it is read, others may read it but a
// writer holding a lock on it makes the open fail. A FIFO, a device or a file larger than
// kMaxAddressListBytes is refused without reading. `cancel`, when set, stops the read.
AddressListRead readAddressList(
    QString const& path, ReadProgress const& progress = {}, std::atomic<bool> const* cancel = nullptr);

// Reads address lists on a thread of its own; progress and the result arrive on this object's
// thread. One read at a time.
class AddressListLoader : public QObject {
    Q_OBJECT

public:
    explicit AddressListLoader(QObject* parent = nullptr);
    // Stops a read under way and waits for its thread.
    ~AddressListLoader() override;

    void start(QString const& path);
    void cancel();
    [[nodiscard]] bool busy() const { return busy_; }

signals:
    void progress(qint64 done, qint64 total);
    void finished(trelvanto::app::AddressListRead const& read);

private:
    QThreadPool pool_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool busy_ = false;
};

} // namespace trelvanto::app

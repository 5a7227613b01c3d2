#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace trelvanto::app {

// The addresses of an address list file, one a line, in the order of the lines.
QStringList parseAddressList(QByteArray bytes);

// Text of the bytes: UTF-8 when they are valid UTF-8, else Windows-1250, the code page that
// lists made on Windows use in Hungary.
QString decodeUtf8OrWindows1250(QByteArrayView bytes);

struct AddressListRead {
    QStringList items;
    QString error; // "Cannot open file "<full path>". <reason>"; empty when the file was read
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Reads the whole file, opened for reading only; while it is read, others may read it but a
// writer holding a lock on it makes the open fail.
AddressListRead readAddressList(QString const& path);

} // namespace trelvanto::app

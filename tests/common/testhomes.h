#pragma once
// Points the XDG data, cache and config folders at a temporary folder of the test program's own, so
// that no test reads or writes the files of whoever runs it: an installed timetable, cached tiles,
// the file dialog's state. Made first thing in main(), before the application and any window.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestHomes {
public:
    TestHomes()
    {
        for (char const* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            QString const path = dir_.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
    }
    TestHomes(TestHomes const&) = delete;
    TestHomes& operator=(TestHomes const&) = delete;

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

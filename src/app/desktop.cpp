/*
 * Wraps Qt's modal boxes, dialogs and link opening in plain functions, and asks the X server
 * whether a window manager is at work. The box and dialog functions return only after the user has
 * closed them, as exec runs an event loop of its own.
 */
#include "app/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#if defined(TRELVANTO_WITH_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace trelvanto::app {

void ShowErrorBox(QString const& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void ShowInformationBox(QWidget* owner, QString const& text, QString const& caption)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void ExecDialog(QDialog& dialog)
{
    dialog.exec();
}

QString RunSaveDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // An accepted dialog without a selection gives the same empty text as a cancelled one, so the
    // caller has a single case to test.
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void OpenLink(QUrl const& link)
{
    QDesktopServices::openUrl(link);
}

bool WindowManagerRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
#if defined(TRELVANTO_WITH_XCB) && QT_CONFIG(xcb)
    // Without a connection there is nothing to ask, and the answer falls back to true, as on other
    // platforms.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t* connection = x11->connection();

    // A window manager that follows the freedesktop.org conventions names a check window of its
    // own on the root window, and the same window on itself.
    static char const kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks only for an existing atom: if no client has ever named it, the reply is
    // XCB_ATOM_NONE and nothing is created. Replies belong to the caller, hence the free calls.
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(kCheck), kCheck), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;

    // Asks for one 32-bit unit, so a valid value is exactly 4 bytes long. A missing property or a
    // vanished window gives XCB_WINDOW_NONE.
    auto checkWindowOf = [&](xcb_window_t window) -> xcb_window_t {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t named = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
            std::memcpy(&named, xcb_get_property_value(reply), sizeof named);
        std::free(reply);
        return named;
    };
    xcb_screen_t const* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return true;
    const xcb_window_t named = checkWindowOf(screen->root);
    // A window manager that has gone leaves a stale name behind; its check window is gone then.
    return named != XCB_WINDOW_NONE && checkWindowOf(named) == named;
#else
    return true;
#endif
}

} // namespace trelvanto::app

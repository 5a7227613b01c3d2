#pragma once
// What the main window's commands ask of the desktop: modal boxes and dialogs, links for the
// desktop's handlers, and whether a window manager places the windows. The main window reaches
// them through its services, so that tests can stand in for each.

#include <QString>

class QDialog;
class QFileDialog;
class QUrl;
class QWidget;

namespace trelvanto::app {

// The application's standard error box: error icon, OK only, the application title as caption,
// no owner window.
void ShowErrorBox(QString const& text);

// A modal box over `owner` with the information icon and OK only; the answer is not needed.
void ShowInformationBox(QWidget* owner, QString const& text, QString const& caption);

// Shows a dialog modally; its result is not needed.
void ExecDialog(QDialog& dialog);

// Runs a save dialog modally and gives the chosen file's full path, or an empty text when the
// user cancels.
QString RunSaveDialog(QFileDialog& dialog);

// Hands a link to the desktop's handler; returns at once, whether or not one is registered.
void OpenLink(QUrl const& link);

// False on an X server without a window manager (such as a bare Xvfb), where nobody acts on a
// request to maximise a window. Other platforms place windows themselves.
bool WindowManagerRunning();

} // namespace trelvanto::app

/*
 * Sets the dialog's name, title and modality and creates no controls.
 */
#include "app/uDir.h"

TfrmDir::TfrmDir(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDir"));
  setWindowTitle(tr("Tervezés"));
  setAccessibleName(windowTitle());
  setModal(true);
}

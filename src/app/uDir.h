#pragma once

#include <QDialog>

// The trip dialog: created once at start-up, hidden, shown modally by the "Tervez" command.
class TfrmDir : public QDialog {
  Q_OBJECT

public:
  explicit TfrmDir(QWidget* parent = nullptr);
};

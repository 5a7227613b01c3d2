#pragma once

#include "support/Globals.h"

#include <QWidget>

#include <functional>

class HintTracker;
class PanelStatusBar;
class QFrame;
class QPushButton;
class SkinManager;

// The main window: tool bar (Panel1), map area (Panel2 holding WB1) and status bar (SB1).
class TfrmMain : public QWidget {
  Q_OBJECT

public:
  // What the start-up asks of the system. Tests replace these so that nothing blocks and no
  // real state is read; an empty member means the program's own.
  struct Services {
    trelvanto::ConnectionQuery connectionQuery;
    // A modal error box with the application title as caption, no owner window, OK only.
    std::function<void(const QString& text)> showError;
    // Asks the event loop to end the program once it gets to it; must return at once.
    std::function<void()> requestTermination;
  };

  // Map settings that start-up gives; the map takes them over when it is activated.
  struct MapSettings {
    double centerLat = 0;
    double centerLng = 0;
    int zoom = 0;
    bool active = false;
  };
  struct DirectionSettings {
    QString markerIcon;  // address of the picture at both ends of a route
  };
  struct SaveDialogSettings {
    QString defaultSuffix;
    QString filter;
    QString title;
  };

  explicit TfrmMain(Services services = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // True once start-up was refused; the entry makes sure the event loop still ends then.
  bool terminationRequested() const { return m_terminationRequested; }

  QFrame* Panel1 = nullptr;
  QPushButton* btnDirection = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnEmail = nullptr;
  QPushButton* btnInternet = nullptr;
  QPushButton* btnAllToMap = nullptr;
  QPushButton* btnDeleteAllMarker = nullptr;
  QPushButton* btnDeleteAllInfoWindow = nullptr;
  QPushButton* btnBudapest = nullptr;
  QFrame* Panel2 = nullptr;
  QWidget* WB1 = nullptr;
  PanelStatusBar* SB1 = nullptr;
  SkinManager* sSkinManager1 = nullptr;
  MapSettings Map1;
  DirectionSettings Direction1;
  SaveDialogSettings SaveDialog1;

  void FormCreate();
  void DisplayHint();

private:
  void createToolBar();
  void createMapArea();
  void createStatusBar();
  void applyFormSettings();
  void refuseToRun(const QString& text);

  Services m_services;
  HintTracker* m_hints = nullptr;
  bool m_terminationRequested = false;
};

// Posts a request to end the program to the event loop; the caller goes on.
void PostTerminationRequest();

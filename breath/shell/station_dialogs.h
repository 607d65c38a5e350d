#pragma once
// Ties the subject and record dialogs to the main view: Registration and
// Backup (modal), the result dialog (modeless, toggled by the view) and the
// subject selection asked for by the measure dialog. Owned by the view.
#include <QObject>
#include <memory>
#include <string>

#include "breath/subjects/subject_rows.h"

class BreathStation;
class BreathView;
class CardService;

class BreathStationDialogs : public QObject {
    Q_OBJECT
  public:
    BreathStationDialogs(BreathView& view, BreathStation& station);

    // The sort shared by the registration and selection lists.
    BreathSortState sort;

  private:
    void OpenRegistration();
    void OpenBackup();
    void OpenSelection();

    BreathView& view_;
    BreathStation& station_;
};

// The card reader of the environment's back end with the login key setting of
// `baseFolder`; without one when the key setting is malformed, and then why,
// for the operator.
struct StationCardService {
    std::unique_ptr<CardService> service;
    std::string problem;
};
StationCardService MakeStationCardService(const std::string& baseFolder);

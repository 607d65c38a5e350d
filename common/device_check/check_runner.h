#pragma once
// What the "Device check" dialog needs of a station: its testing programme,
// its analyzer's identity, and one run of the analyzer as a check, which
// stores no test and tells the programme no test. Each station gives its own
// runner over its own cycle.
#include <QObject>
#include <QString>
#include <optional>
#include <string>

class Programme;
struct CheckRun;
struct CheckOutcome;

class CheckRunner : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The station's programme; null while none is on.
    virtual Programme* programme() = 0;
    virtual std::string AnalyzerIdentity() const = 0;
    // Starts the run; false (with the operator's text in `refusal`) when the
    // analyzer cannot run it now. Then progressed as it goes, and ended once.
    virtual bool Begin(std::string& refusal) = 0;
    // Gives the analyzer back to the station (the run, if any, is abandoned).
    virtual void LetGo() = 0;
    // The programme has recorded `run` as `outcome`: the station notes it in
    // its audit trail.
    virtual void NoteCheck(const CheckRun& run, const CheckOutcome& outcome) = 0;

  signals:
    // What the analyzer shows as the run goes.
    void progressed(const QString& text);
    // The run ended: with the analyzer's value, or without one (`failure`
    // says why).
    void ended(std::optional<double> value, const QString& failure);
};

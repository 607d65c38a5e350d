#pragma once
// The test form of one confirmation case, as a one-page PDF: the station, the
// analyzer and its last check before the screening, the subject, both
// readings with their units and times, the wait and the window, the photos,
// the outcome and remarks, and lines for the signatures. Written through a
// temporary file and a rename, so a form is whole or not there.
#include <string>

#include "common/programme/programme.h"
#include "platform/io_outcome.h"

struct CaseFormInput {
    std::string station;      // "QERVO station", "Breath station"
    std::string subjectName;  // as registered; empty when unknown
    const ProgrammeCase* theCase = nullptr;
    // The device's last check before the screening; none when there was none.
    const CaseLogEntry* lastCheck = nullptr;
    std::string screeningPhoto;  // picture files; empty: no photo
    std::string confirmationPhoto;
};

// The form's file name for a case: "CASE_000012.pdf".
std::string CaseFormName(std::uint32_t caseNumber);

// Writes the form to `path`. Needs a QGuiApplication (fonts).
IoOutcome WriteCaseForm(const std::string& path, const CaseFormInput& input);

// The Breath station's evidence: the key, the chains of its data files and
// the audit trail.
#include <QLoggingCategory>
#include <cstdio>
#include <cstring>
#include <map>

#include "breath/evidence/breath_record_source.h"
#include "breath/station/breath_station.h"
#include "platform/clock.h"

Q_LOGGING_CATEGORY(lcBreathEvidence, "breath.evidence", QtInfoMsg)

namespace {

std::int64_t EvidenceClock() {
    return static_cast<std::int64_t>(ClockNow());
}

std::string SettingChange(const char* name, const std::string& before, const std::string& after) {
    // An unchanged setting gives an empty text, so the parts can be joined without checks. A
    // changed one ends in "; ", which SettingsChanges cuts off after the last part.
    return before == after ? std::string()
                           : std::string(name) + " " + before + " -> " + after + "; ";
}

std::string ThresholdText(float value) {
    char text[32];
    // Three decimals, also for the comparison: 0.0501 and 0.0504 both read "0.050" and count as
    // unchanged.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

std::string SettingsChanges(const BreathSettings& before, const BreathSettings& after) {
    using std::to_string;
    std::string changes =
        SettingChange("useSound", to_string(before.useSound), to_string(after.useSound)) +
        SettingChange("useCardSystem", to_string(before.useCardSystem),
                      to_string(after.useCardSystem)) +
        SettingChange("useWebCamera", to_string(before.useWebCamera),
                      to_string(after.useWebCamera)) +
        SettingChange("mode", to_string(before.mode), to_string(after.mode)) +
        SettingChange("lowThreshold", ThresholdText(before.lowThreshold),
                      ThresholdText(after.lowThreshold)) +
        SettingChange("highThreshold", ThresholdText(before.highThreshold),
                      ThresholdText(after.highThreshold)) +
        SettingChange("portIndex", to_string(before.portIndex), to_string(after.portIndex)) +
        SettingChange("speedIndex", to_string(before.speedIndex), to_string(after.speedIndex));
    if (!changes.empty()) {
        // Drops the last "; ", so two changes read "mode 0 -> 1; portIndex 2 -> 3". The check for
        // an empty text keeps the size from going below zero.
        changes.resize(changes.size() - 2);
    }
    return changes;
}

std::string SubjectIdOf(const BreathSubjectEntry& entry) {
    // Stops at the field's size, so an ID that fills the field without an end mark is still read
    // correctly.
    return std::string(entry.id, strnlen(entry.id, sizeof entry.id));
}

// How many entries each ID has in a table: a registration or deletion is an
// ID whose count went up or down (the name stays in BREATH.CFG only).
std::map<std::string, int> SubjectIdCounts(const std::vector<BreathSubjectEntry>& subjects) {
    std::map<std::string, int> counts;
    for (const BreathSubjectEntry& entry : subjects) {
        ++counts[SubjectIdOf(entry)];
    }
    return counts;
}

}  // namespace

// Each step needs the one before it: the key signs for both the trail and the keeper, and the
// connection needs the keeper. The configuration and the tests should be loaded by now, as they
// are the starting point for later comparisons and for the chain.
KeyOutcome BreathStation::StartEvidence() {
    // A second call does nothing; it would otherwise connect the signal twice and chain each test
    // twice. After a failed key there is no keeper, so the call can be repeated.
    if (evidence_) {
        return {};
    }
    KeyOutcome outcome;
    std::unique_ptr<StationKey> key =
        StationKey::LoadOrCreate(baseFolder_ + kStationKeyFileName, outcome);
    if (!key) {
        qCWarning(lcBreathEvidence, "No evidence chain: %s %s", outcome.path.c_str(),
                  outcome.cause.c_str());
        return outcome;
    }
    key_ = std::move(key);
    PublishPublicKey();
    // The base for the first save's comparison; without it the whole table would be noted as newly
    // registered.
    noted_ = config_;
    events_ =
        std::make_unique<EventLog>(baseFolder_ + "Data/" + kEventLogName, key_, EvidenceClock);
    events_->Note(EventKind::Start, "the station starts");
    evidence_ = std::make_unique<ChainKeeper>(BreathRecordSource(), key_, EvidenceClock);
    if (tests_.loaded()) {
        evidence_->Follow(tests_.path());
    }
    connect(this, &BreathStation::testStored, this, &BreathStation::ChainStoredTest);
    return outcome;
}

void BreathStation::PublishPublicKey() {
    // Made again after a backup has moved the Data folder (and the key's
    // public half with it) away.
    const KeyOutcome exported = key_->ExportPublic(baseFolder_ + "Data/" + kPublicKeyFileName);
    if (!exported.ok()) {
        qCWarning(lcBreathEvidence, "The public key is not published: %s %s", exported.path.c_str(),
                  exported.cause.c_str());
    }
}

void BreathStation::ChainStoredTest(int index) {
    const BreathTestRecord& record = tests_.records()[static_cast<std::size_t>(index)];
    // The chain covers the record's raw bytes, so a change to the struct's layout changes what is
    // chained.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(&record),
                                              sizeof record);
    // The photo is found as the verifier will find it.
    evidence_->Append(tests_.path(), index, bytes,
                      BreathRecordSource().photoOf(tests_.path(), bytes));
}

void BreathStation::NoteEvent(EventKind kind, const std::string& text) const {
    if (events_) {
        events_->Note(kind, text);
    }
}

// Notes the differences between the last noted configuration and the one just saved. Subjects are
// compared by the number of entries per ID, so a changed name alone gives no event, and a changed
// ID gives one deletion and one registration.
void BreathStation::NoteConfigSaved() {
    if (!events_) {
        return;
    }
    if (const std::string changes = SettingsChanges(noted_.settings, config_.settings);
        !changes.empty()) {
        NoteEvent(EventKind::SettingsChanged, changes);
    }
    const std::map<std::string, int> before = SubjectIdCounts(noted_.subjects);
    const std::map<std::string, int> after = SubjectIdCounts(config_.subjects);
    for (const auto& [id, count] : after) {
        const auto was = before.find(id);
        // Runs once for each added entry: from 1 to 3 entries gives two events, and an equal or
        // lower count gives none. The loop below does the same for removed entries.
        for (int i = was == before.end() ? 0 : was->second; i < count; ++i) {
            NoteEvent(EventKind::SubjectRegistered, "ID " + id);
        }
    }
    for (const auto& [id, count] : before) {
        const auto now = after.find(id);
        for (int i = now == after.end() ? 0 : now->second; i < count; ++i) {
            NoteEvent(EventKind::SubjectDeleted, "ID " + id);
        }
    }
    // Comes last, as both comparisons need the old state. Without it the next save would note the
    // same changes again.
    noted_ = config_;
}

void BreathStation::NoteCaseEvent(const ReadingOutcome& outcome) const {
    // Without a touched case there is nothing to describe, and the text below is built from that
    // case. Effects other than opening or ending a case leave no event here.
    if (outcome.touched == nullptr) {
        return;
    }
    if (outcome.effect == ReadingOutcome::Effect::CaseOpened) {
        NoteEvent(EventKind::CaseOpened, CaseEventText(*outcome.touched));
    } else if (outcome.effect == ReadingOutcome::Effect::CaseEnded) {
        NoteEvent(EventKind::CaseEnded, CaseEventText(*outcome.touched));
    }
}

/*
 * Picks the card reader back end from two environment variables, a folder of simulated cards going
 * before PC/SC.
 */
#include "platform/card/card_reader.h"

#include <cstdlib>

#include "platform/card/pcsc_card_reader.h"
#include "platform/card/simulated_card.h"

namespace card {
namespace {

// getenv returns null for an unset variable, and a std::string must not be built from null; unset
// and empty therefore read alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

CardReaderSettings CardReaderSettingsFromEnvironment() {
    CardReaderSettings settings;
    settings.simulatedCardsFolder = Environment("STATION_CARDS");
    settings.pcscReaderName = Environment("STATION_CARD_READER");
    return settings;
}

std::unique_ptr<CardReader> MakeCardReader(const CardReaderSettings& settings) {
    if (!settings.simulatedCardsFolder.empty()) {
        return std::make_unique<SimulatedCardReader>(settings.simulatedCardsFolder);
    }
    return std::make_unique<PcscCardReader>(settings.pcscReaderName);
}

}  // namespace card

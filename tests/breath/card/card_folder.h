#pragma once
// A folder of simulated cards for the tests: card files, and which one is in the field.
#include <filesystem>
#include <string>

#include "platform/card/simulated_card.h"

class CardFolder {
  public:
    explicit CardFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& path() const { return folder_; }

    void WriteCard(const std::string& name, const std::string& text) const;
    card::SimulatedCard ReadCard(const std::string& name) const;
    // Puts card `name` in the field, in place of any other (one rename, as a hand swaps cards).
    void PutInField(const std::string& name) const;
    void EmptyField() const;
    // Removes every card and the field entry.
    void Clear() const;

  private:
    std::filesystem::path folder_;
};

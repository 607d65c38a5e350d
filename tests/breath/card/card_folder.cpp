/*
 * Keeps the simulated cards as plain files, with a symbolic link named "field" pointing at the one
 * being presented.
 */
#include "tests/breath/card/card_folder.h"

#include <gtest/gtest.h>

#include <fstream>

void CardFolder::WriteCard(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name) << text;
}

card::SimulatedCard CardFolder::ReadCard(const std::string& name) const {
    auto card = card::LoadSimulatedCard(folder_ / name);
    EXPECT_TRUE(card.has_value()) << name;
    return card.value_or(card::SimulatedCard{});
}

void CardFolder::PutInField(const std::string& name) const {
    const auto link = folder_ / "field.new";
    // A leftover link would make create_symlink throw; removing a missing one is harmless.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(name, link);
    // Renaming replaces the old link in one step, so the field is never briefly empty.
    std::filesystem::rename(link, folder_ / "field");
}

void CardFolder::EmptyField() const {
    std::filesystem::remove(folder_ / "field");
}

void CardFolder::Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        std::filesystem::remove(entry.path());
    }
}

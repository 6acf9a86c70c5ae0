#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace tolvane::test {

// A fresh folder for one test, removed afterwards.
class THistoryFolder : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        Folder = std::filesystem::temp_directory_path() / ("tolvane-history-" + std::to_string(random()));
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    std::string File(const std::string& name) const { return (Folder / name).string(); }
    std::filesystem::path Folder;
};

} // namespace tolvane::test

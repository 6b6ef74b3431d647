#pragma once
// A temporary app folder with its own writable and cache folders, a live Player and a
// fixed local clock, so that the log tools write real files where a test can read them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Player.h"
#include "util/DateTime.h"

namespace DiagTest {

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& text);

class TempApp : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path root;
  std::filesystem::path appDir;
  std::unique_ptr<Engine::Player> player;
};

}  // namespace DiagTest

#pragma once
#include <stdexcept>

#include <CLI/CLI.hpp>

// Each subcommand adds itself to the tool's command line.
namespace VornPack {
void AddReleaseCommand(CLI::App& app);  // release.cpp
void AddBundlesCommand(CLI::App& app);  // bundles.cpp
void AddDiffCommand(CLI::App& app);     // release_diff.cpp
void AddApkCommand(CLI::App& app);      // apk.cpp
void AddKeygenCommand(CLI::App& app);   // keygen.cpp

// A command line that names something the command cannot use (a folder that is not there):
// the tool prints the message and exits 2, as for any other bad command line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace VornPack

#pragma once
#include <CLI/CLI.hpp>

// Each subcommand adds itself to the tool's command line.
namespace VornPack {
void AddReleaseCommand(CLI::App& app);  // release.cpp
void AddBundlesCommand(CLI::App& app);  // bundles.cpp
void AddDiffCommand(CLI::App& app);     // release_diff.cpp
void AddApkCommand(CLI::App& app);      // apk.cpp
void AddKeygenCommand(CLI::App& app);   // keygen.cpp
}  // namespace VornPack

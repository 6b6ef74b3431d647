#pragma once
// The start-up that every way of running a game shares (vorn-player, libvorn): check the
// package, configure its folders, install the host, build the first scene. A package is an
// app folder (Data/scene.json, Data/Resources/, Data/StreamingAssets/) or a package file,
// a zip archive written by `vorn-pack apk` (assets/, Data/Resources/, Data/scene.json).
// Main thread only: the thread that owns the Player.
#include <filesystem>
#include <optional>
#include <string>

#include "engine/Application.h"

namespace Vorn::Host {

// Why `package` cannot be played, naming it and what was expected; nullopt when it can.
std::optional<std::string> PackageProblem(const std::filesystem::path& package);

// Why the game cannot keep its files in `dir` (a data or cache folder), which is made with
// its parents when missing: "cannot be created: ...", "is not a folder", "cannot be
// written: ..."; nullopt when it can.
std::optional<std::string> FolderProblem(const std::filesystem::path& dir);

// Builds the first scene from the package's Data/scene.json (a file of the app folder or a
// member of the package file). nullopt on success, else why not. A Player must exist.
std::optional<std::string> LoadFirstScene();

// Configure, Install, LoadFirstScene, in that order, after PackageProblem; the first
// problem stops it. The three folders are made absolute first (against the working
// directory of this call), so a relative app, data or cache folder serves the same as its
// absolute path. A Player must exist (on this thread).
std::optional<std::string> StartApp(Engine::AppFolders folders);

}  // namespace Vorn::Host

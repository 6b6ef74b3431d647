#pragma once
// --watch: the folders whose changes restart the game, watched with inotify. Changed()
// never blocks; the player asks once per frame.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VornPlayer {

class FileWatch {
 public:
  // Watches every folder under `roots` (new ones as they appear), except the folders under
  // `skip` (the writable data and cache folders when they lie inside a root). Throws
  // std::runtime_error when inotify cannot be had.
  FileWatch(const std::vector<std::filesystem::path>& roots, std::vector<std::filesystem::path> skip);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The first file changed, created, removed or moved since the last call, or nothing.
  // Hidden files and editor backups (name~) are not changes.
  std::optional<std::filesystem::path> Changed();

 private:
  void Add(const std::filesystem::path& dir);
  bool Skipped(const std::filesystem::path& dir) const;

  int fd_ = -1;
  std::map<int, std::filesystem::path> dirs_;
  std::vector<std::filesystem::path> skip_;
};

}  // namespace VornPlayer

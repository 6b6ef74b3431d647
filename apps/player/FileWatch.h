#pragma once
// --watch: the folders whose changes restart the game, watched with inotify. Changed()
// never blocks; the player asks once per frame.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VornPlayer {

class FileWatch {
 public:
  // Watches every folder under `roots` (new ones as they appear), except the folders under
  // `skip` (the writable data and cache folders when they lie inside a root). A root that
  // is a file (a package) is watched through its folder, for that name alone, so a package
  // written again in place or moved over the old one counts. Throws std::runtime_error when
  // inotify cannot be had or a root cannot be watched.
  FileWatch(const std::vector<std::filesystem::path>& roots, std::vector<std::filesystem::path> skip);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The first file changed, created, removed or moved since the last call, or nothing.
  // Hidden files and editor backups (name~) are not changes.
  std::optional<std::filesystem::path> Changed();

 private:
  void Add(const std::filesystem::path& dir);
  void AddFile(const std::filesystem::path& file);
  bool Skipped(const std::filesystem::path& dir) const;

  int fd_ = -1;
  std::map<int, std::filesystem::path> dirs_;
  std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> files_;  // folder, the names watched
  std::vector<std::filesystem::path> skip_;
};

}  // namespace VornPlayer

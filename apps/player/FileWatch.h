#pragma once
// --watch: the folders whose changes restart the game, watched with inotify. Changed()
// never blocks; the player asks once per frame.
#include <filesystem>
#include <cstdint>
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

  // The file a change to `path` ended up in: an editor that saves by writing a temporary
  // file and renaming it over the real one ("sedlQh4kg" -> "main.lua") changed the real one.
  // `path` itself when it was not renamed since.
  std::filesystem::path RenamedTo(const std::filesystem::path& path) const;

 private:
  void Add(const std::filesystem::path& dir);
  void AddFile(const std::filesystem::path& file);
  bool Skipped(const std::filesystem::path& dir) const;
  // Pairs the two halves of a rename (inotify's mask and cookie of each event).
  void NoteRename(std::uint32_t mask, std::uint32_t cookie, const std::filesystem::path& path);

  int fd_ = -1;
  std::map<int, std::filesystem::path> dirs_;
  std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> files_;  // folder, the names watched
  std::vector<std::filesystem::path> skip_;
  // A rename is two events with one cookie: the name moved away waits here for its new name.
  std::map<std::uint32_t, std::filesystem::path> movedFrom_;
  std::map<std::filesystem::path, std::filesystem::path> renamed_;  // old name -> new name
};

}  // namespace VornPlayer

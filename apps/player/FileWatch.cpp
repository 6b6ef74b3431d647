#include "FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace VornPlayer {
namespace {

// IN_ONLYDIR is no event: it makes adding a watch fail when the path is not a folder. IN_MODIFY is
// left out, so a file still being written does not count yet.
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

bool Ignored(const std::string& name) { return name.empty() || name.front() == '.' || name.back() == '~'; }

// True when `inner` is `outer` or lies below it (both absolute and normal).
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compared part by part, not as text: /a/bc is not within /a/b, because "bc" differs from "b",
  // while /a/b/c is.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

FileWatch::FileWatch(const std::vector<std::filesystem::path>& roots, std::vector<std::filesystem::path> skip)
    : skip_(std::move(skip)) {
  // IN_NONBLOCK lets the read loop in Changed() end on an empty queue; IN_CLOEXEC keeps the
  // descriptor from surviving the execv that restarts the player.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("--watch: inotify_init1 failed: ") + std::strerror(errno));
  for (const auto& root : roots) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(root, ec)) {
      AddFile(root);
    } else {
      Add(root);
    }
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::Skipped(const std::filesystem::path& dir) const {
  for (const auto& s : skip_) {
    if (Within(dir, s)) return true;
  }
  return false;
}

void FileWatch::Add(const std::filesystem::path& dir) {
  if (Skipped(dir) || Ignored(dir.filename().string())) return;
  // The watch comes before the listing: a subfolder made in between then shows up in the listing
  // or as an event. In the other order it could be missed.
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kEvents);
  if (wd < 0) {
    throw std::runtime_error("--watch: cannot watch \"" + dir.string() + "\": " + std::strerror(errno));
  }
  // inotify returns the same descriptor for a folder it already watches, so one renamed inside the
  // tree gets its new path here.
  dirs_[wd] = dir;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Links to folders are not followed, so a link cycle cannot recurse forever.
    if (it->is_directory(ec) && !it->is_symlink(ec)) Add(it->path());
  }
}

void FileWatch::AddFile(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.parent_path();
  // The folder is watched whole already (inotify gives one watch per folder): nothing to add.
  for (const auto& [wd, watched] : dirs_) {
    if (watched == dir) return;
  }
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kEvents);
  if (wd < 0) {
    throw std::runtime_error("--watch: cannot watch \"" + file.string() + "\" (through its folder \"" + dir.string() +
                             "\"): " + std::strerror(errno));
  }
  auto& entry = files_[wd];
  entry.first = dir;
  entry.second.insert(file.filename().string());
}

void FileWatch::NoteRename(std::uint32_t mask, std::uint32_t cookie, const std::filesystem::path& path) {
  // Both bounded: a session renames few files, and a name moved out of the watch never
  // gets its second half.
  constexpr std::size_t kKept = 64;
  if (mask & IN_MOVED_FROM) {
    if (movedFrom_.size() >= kKept) movedFrom_.clear();
    movedFrom_[cookie] = path;
  } else if (mask & IN_MOVED_TO) {
    const auto from = movedFrom_.find(cookie);
    if (from == movedFrom_.end()) return;
    if (renamed_.size() >= kKept) renamed_.clear();
    renamed_[from->second] = path;
    movedFrom_.erase(from);
  }
}

std::filesystem::path FileWatch::RenamedTo(const std::filesystem::path& path) const {
  std::filesystem::path at = path;
  // A few steps at most; the bound only guards against a cycle of renames.
  for (int step = 0; step < 8; ++step) {
    const auto next = renamed_.find(at);
    if (next == renamed_.end()) break;
    at = next->second;
  }
  return at;
}

std::optional<std::filesystem::path> FileWatch::Changed() {
  alignas(inotify_event) char buffer[4096];
  std::optional<std::filesystem::path> first;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: nothing more now
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF)) continue;
      const std::string name = event->len ? std::string(event->name) : std::string();
      if (Ignored(name)) continue;
      const auto dir = dirs_.find(event->wd);
      if (dir == dirs_.end()) {
        const auto files = files_.find(event->wd);
        if (files == files_.end() || !files->second.second.count(name) || (event->mask & IN_CREATE)) continue;
        if (!first) first = files->second.first / name;
        continue;
      }
      const std::filesystem::path path = dir->second / name;
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)) {
        try {
          Add(path);
        } catch (const std::runtime_error&) {
          // A folder that went again at once; the change still counts.
        }
      }
      if (Skipped(path)) continue;
      NoteRename(event->mask, event->cookie, path);
      // A new file counts once it is written (IN_CLOSE_WRITE) or moved in.
      if ((event->mask & IN_CREATE) && !(event->mask & IN_ISDIR)) continue;
      if (!first) first = path;
    }
  }
  return first;
}

}  // namespace VornPlayer

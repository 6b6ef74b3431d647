/*
 * Gathers the files of an app folder into a sorted list of members and writes that list as a zip
 * archive. Build checks the folder, has Collect append the members and passes the finished list to
 * Write, which hands each file to libzip. The archive is written under a temporary name and takes
 * the final one only after a complete write. Failures travel as exceptions from Fail, and Build
 * removes the temporary file before passing on one from Write.
 */
#include "apk_build.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

namespace VornPack::Apk {

namespace fs = std::filesystem;

namespace {

// 2000-01-01 00:00:00 UTC: any fixed time keeps the package reproducible.
constexpr time_t kFixedTime = 946684800;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

struct Member {
  std::string name;  // inside the package
  fs::path file;     // in the app folder
  bool store = false;
};

// Every regular file below `folder`, named `prefix` + its path relative to it.
void Collect(const fs::path& folder, const std::string& prefix, bool store, std::vector<Member>& members) {
  std::error_code ec;
  // A folder that does not exist adds no members and is no error, so StreamingAssets and Resources
  // are both optional.
  if (!fs::is_directory(folder, ec)) return;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string relative = fs::relative(it->path(), folder, ec).generic_string();
    if (ec) Fail(fmt::format("cannot name {} inside {}: {}", it->path().string(), folder.string(), ec.message()));
    // Data/StreamingAssets/Res/ui.ab has the relative path Res/ui.ab, so it becomes
    // assets/Res/ui.ab and is stored; Lua/main.lua in the same folder becomes assets/Lua/main.lua
    // and is deflated.
    members.push_back({prefix + relative, it->path(), store && relative.starts_with("Res/")});
  }
  // An error while advancing also ends the loop, so without this check a partly listed folder
  // would pass for a complete one.
  if (ec) Fail(fmt::format("cannot list {}: {}", folder.string(), ec.message()));
}

void Write(const fs::path& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(fmt::format("cannot create {}: {}", path.string(), reason));
  }
  auto failWith = [&](const std::string& what) {
    // The text belongs to the archive, which zip_discard frees, so it is copied first.
    const std::string reason = zip_strerror(archive);
    zip_discard(archive);
    Fail(fmt::format("{}: {}: {}", path.string(), what, reason));
  };
  for (const Member& member : members) {
    // libzip reads the file when the archive is closed.
    zip_source_t* source = zip_source_file(archive, member.file.string().c_str(), 0, -1);
    if (source == nullptr) failWith("cannot read " + member.file.string());
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only once the add has succeeded; until then it has to be freed
      // here.
      zip_source_free(source);
      failWith("cannot add " + member.name);
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, member.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
      failWith("cannot choose the compression of " + member.name);
    }
    zip_file_set_mtime(archive, entry, kFixedTime, 0);
  }
  // A failed zip_close leaves the archive open, so failWith can still read its error and discard
  // it.
  if (zip_close(archive) != 0) failWith("cannot write");
}

}  // namespace

Written Build(const fs::path& appDir, const fs::path& out) {
  std::error_code ec;
  const fs::path data = appDir / "Data";
  if (!fs::is_directory(data, ec)) {
    Fail(fmt::format("\"{}\" is not an app folder (expected a Data/ folder in it)", appDir.string()));
  }
  if (!fs::is_regular_file(data / "scene.json", ec)) {
    Fail(fmt::format("\"{}\" has no first scene (expected {})", appDir.string(), (data / "scene.json").string()));
  }
  std::vector<Member> members;
  Collect(data / "StreamingAssets", "assets/", true, members);
  Collect(data / "Resources", "Data/Resources/", false, members);
  members.push_back({"Data/scene.json", data / "scene.json", false});
  // Directory iteration has no fixed order; sorting makes the member order depend on the names
  // alone.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });

  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  fs::path temporary = out;
  temporary += ".partial";
  try {
    Write(temporary, members);
  } catch (...) {
    fs::remove(temporary, ec);
    throw;
  }
  fs::rename(temporary, out, ec);
  if (ec) {
    fs::remove(temporary, ec);
    Fail(fmt::format("cannot move the package into place at {}", out.string()));
  }
  Written written;
  written.members = members.size();
  written.stored = static_cast<std::size_t>(std::count_if(members.begin(), members.end(),
                                                          [](const Member& m) { return m.store; }));
  return written;
}

}  // namespace VornPack::Apk

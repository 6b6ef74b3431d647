#pragma once
// What one release changes against another: the files of each manifest that were added,
// changed (another md5 or size) or removed, and the revisions on both sides.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VornPack {

struct SideDiff {
  std::int32_t before = 0;  // the side's revision
  std::int32_t after = 0;
  std::vector<std::string> added, changed, removed;  // manifest file names, sorted
  std::size_t filesBefore = 0;  // entries of each manifest
  std::size_t filesAfter = 0;
  bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
};

struct ReleaseDiff {
  SideDiff scripts;    // src_revision, src_versions_streaming (Lua/)
  SideDiff resources;  // res_revision, res_versions_streaming (Res/: the bundles)
};

// The folder holding a release's manifests: OUT_DIR/server of a vorn-pack release, or the
// folder itself when it holds them (an update tree as served). Throws std::runtime_error
// naming the folder when it is neither.
std::filesystem::path ManifestFolder(const std::filesystem::path& release);

// A release's revision files and manifests as text, read at once: a release about to be
// replaced (vorn-pack release --since OUT_DIR --force) is compared as it was.
struct ReleaseManifests {
  std::string srcRevision, resRevision;
  std::string scripts, resources;  // src_versions_streaming, res_versions_streaming
};
ReleaseManifests ReadManifests(const std::filesystem::path& release);

ReleaseDiff DiffReleases(const ReleaseManifests& before, const ReleaseManifests& after);
ReleaseDiff DiffReleases(const std::filesystem::path& before, const std::filesystem::path& after);

// The report: a heading line, then per side a count line and one line per file
// ("+ name", "~ name", "- name").
std::string DiffText(const ReleaseDiff& diff, const std::string& beforeName, const std::string& afterName);

// What in the change is most likely a mistake, one line each: a side whose revision does
// not go up (a player that has the earlier release takes no update to it) and a release
// that drops every bundle. `earlier` names the earlier release in the lines.
std::vector<std::string> DiffWarnings(const ReleaseDiff& diff, const std::string& earlier);

}  // namespace VornPack

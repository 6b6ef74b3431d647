// `vorn-pack diff OUT_A OUT_B`, and the comparison `vorn-pack release --since` prints.
#include "release_diff.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "Commands.h"
#include "hotupdate/files/VersionFiles.h"

namespace VornPack {

namespace fs = std::filesystem;

namespace {

// ManifestFolder looks only for the two manifests, so a missing src_revision or res_revision is
// first noticed here and ends the diff with that file's path in the message.
std::string ReadText(const fs::path& file) {
  auto bytes = Vorn::Exclude::ReadWholeFile(file);
  if (!bytes) throw std::runtime_error(fmt::format("diff: cannot read \"{}\"", file.string()));
  return std::string(bytes->begin(), bytes->end());
}

// Entries are matched by file name alone, so a renamed file shows up twice, as removed and as
// added. With a and b before, and b (another md5) and c after, the result is added c, changed b,
// removed a.
SideDiff DiffSide(const std::string& revisionBefore, const std::string& revisionAfter, const std::string& manifestBefore,
                  const std::string& manifestAfter) {
  SideDiff side;
  side.before = Vorn::Exclude::ParseRevision(revisionBefore);
  side.after = Vorn::Exclude::ParseRevision(revisionAfter);
  const auto old = Vorn::Exclude::ParseManifest(manifestBefore).table;
  const auto now = Vorn::Exclude::ParseManifest(manifestAfter).table;
  for (const auto& entry : now) {
    const auto* was = old.Find(entry->fileName);
    if (!was) {
      side.added.push_back(entry->fileName);
    } else if (was->md5 != entry->md5 || was->fileSize != entry->fileSize) {
      side.changed.push_back(entry->fileName);
    }
  }
  for (const auto& entry : old) {
    if (!now.Contains(entry->fileName)) side.removed.push_back(entry->fileName);
  }
  // The lists were filled in the tables' own order; sorting keeps the report independent of how
  // the entries are laid out in a manifest.
  for (auto* list : {&side.added, &side.changed, &side.removed}) std::sort(list->begin(), list->end());
  // These counts include unchanged entries. DiffWarnings needs them to tell a side that lost all
  // its files from one that had none to begin with.
  side.filesBefore = old.size();
  side.filesAfter = now.size();
  return side;
}

// The count line is written even when no file differs, so a side whose revision alone moved still
// shows it.
void AppendSide(std::string& out, const char* title, const SideDiff& side) {
  out += fmt::format("  {}: revision {} -> {}: {} added, {} changed, {} removed\n", title, side.before, side.after,
                     side.added.size(), side.changed.size(), side.removed.size());
  for (const auto& name : side.added) out += "    + " + name + "\n";
  for (const auto& name : side.changed) out += "    ~ " + name + "\n";
  for (const auto& name : side.removed) out += "    - " + name + "\n";
}

}  // namespace

fs::path ManifestFolder(const fs::path& release) {
  // With an error_code a missing path gives false instead of an exception, so the second folder
  // still gets its turn and the message below is the one the user sees.
  std::error_code ec;
  // server/ comes first and wins when both folders hold manifests. The two manifests must lie in
  // the same folder; one alone does not count.
  for (const fs::path& dir : {release / "server", release}) {
    if (fs::is_regular_file(dir / "src_versions_streaming", ec) && fs::is_regular_file(dir / "res_versions_streaming", ec)) {
      return dir;
    }
  }
  throw std::runtime_error(fmt::format(
      "diff: \"{}\" is not a release: expected OUT_DIR of vorn-pack release (with server/) or a folder holding "
      "src_versions_streaming and res_versions_streaming",
      release.string()));
}

ReleaseManifests ReadManifests(const fs::path& release) {
  const fs::path dir = ManifestFolder(release);
  // The braces fill ReleaseManifests by position and its members are all strings, so a swapped
  // pair would compile and compare the wrong texts.
  return {ReadText(dir / "src_revision"), ReadText(dir / "res_revision"), ReadText(dir / "src_versions_streaming"),
          ReadText(dir / "res_versions_streaming")};
}

ReleaseDiff DiffReleases(const ReleaseManifests& before, const ReleaseManifests& after) {
  return {DiffSide(before.srcRevision, after.srcRevision, before.scripts, after.scripts),
          DiffSide(before.resRevision, after.resRevision, before.resources, after.resources)};
}

ReleaseDiff DiffReleases(const fs::path& before, const fs::path& after) {
  return DiffReleases(ReadManifests(before), ReadManifests(after));
}

std::string DiffText(const ReleaseDiff& diff, const std::string& beforeName, const std::string& afterName) {
  // The word "nothing" depends on the file lists alone: revision 4 -> 5 with the same files says
  // nothing here, while the side's line below still shows 4 -> 5.
  std::string out = fmt::format("vorn-pack: what {} changes against {}{}\n", afterName, beforeName,
                                diff.scripts.empty() && diff.resources.empty() ? ": nothing" : "");
  AppendSide(out, "scripts", diff.scripts);
  AppendSide(out, "resources", diff.resources);
  return out;
}

std::vector<std::string> DiffWarnings(const ReleaseDiff& diff, const std::string& earlier) {
  std::vector<std::string> warnings;
  for (const auto& [title, side] : {std::pair{"scripts", &diff.scripts}, std::pair{"resources", &diff.resources}}) {
    // An equal revision warns like a lower one, whether or not files changed: 7 -> 7 and 7 -> 6
    // warn, 7 -> 8 does not.
    if (side->after <= side->before) {
      warnings.push_back(fmt::format("{} revision {} -> {}: not above {}, so a player that has it takes no update "
                                     "to this one",
                                     title, side->before, side->after, earlier));
    }
  }
  // Only a fall from some bundles to none warns: 12 -> 0 does, 12 -> 1 and 0 -> 0 do not.
  if (diff.resources.filesBefore > 0 && diff.resources.filesAfter == 0) {
    warnings.push_back(fmt::format("resources: every bundle is dropped ({} removed, none left), so a player that takes "
                                   "this update has none; check the resource folder (--resources)",
                                   diff.resources.filesBefore));
  }
  return warnings;
}

void AddDiffCommand(CLI::App& app) {
  // The parser fills these strings after this function has returned, and the callback reads them
  // later still. The callback's copies of the pointers keep them alive until then.
  auto before = std::make_shared<std::string>();
  auto after = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "diff",
      "List what release OUT_B changes against release OUT_A: the scripts and the resources (bundles) added, "
      "changed (another md5 or size) or removed, read from their manifests. Each is the OUT_DIR of vorn-pack "
      "release (its server/ copy is read) or an update tree as served.");
  cmd->add_option("OUT_A", *before, "the earlier release")->required();
  cmd->add_option("OUT_B", *after, "the later release")->required();
  cmd->callback([before, after] {
    const ReleaseDiff diff = DiffReleases(*before, *after);
    std::fputs(DiffText(diff, *before, *after).c_str(), stdout);
    // The report goes to stdout and the warnings to stderr; flushing first keeps the report ahead
    // of them when both reach the same terminal.
    std::fflush(stdout);
    // The name is passed as a possessive because it ends up inside a sentence: for OUT_A rel1 the
    // line reads: not above "rel1"'s.
    for (const auto& warning : DiffWarnings(diff, "\"" + *before + "\"'s")) {
      std::fprintf(stderr, "vorn-pack diff: warning: %s\n", warning.c_str());
    }
  });
}

}  // namespace VornPack

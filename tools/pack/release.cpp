// vorn-pack release: builds one revision of a game's hot-update files, twice over: the copy
// that ships inside the app package (the read-only data directory) and the copy that the
// update server serves. Both hold the same revision files, manifests, "Lua/" and "Res/".
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "Commands.h"
#include "release_build.h"
#include "release_diff.h"

namespace VornPack {

namespace fs = std::filesystem;

namespace {

// The command line as parsed, before any check; RunRelease turns it into a ReleasePlan. Revisions
// are long long so that a number too big for 32 bits still arrives here and can be refused by
// CheckedRevision. An empty string or an empty optional means the option was not given.
struct ReleaseArgs {
  std::string gameDir;
  std::string outDir;
  long long revision = 0;
  std::optional<long long> srcRevision;
  std::optional<long long> resRevision;
  long long appRevision = 1;
  std::string scriptsDir;
  std::string resourcesDir;
  std::string since;
  bool plainScripts = false;
  bool force = false;
  bool quiet = false;
  bool gzip = false;
  std::string signingKey;
  unsigned jobs = 0;
};

// Narrows a revision to 32 bits, with both ends of the range allowed. With minimum 1, 0 and
// 2147483648 throw while 2147483647 passes. The option name is only used in the message.
std::int32_t CheckedRevision(const char* option, long long value, long long minimum) {
  if (value < minimum || value > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error(fmt::format("release: {} {} is out of range; expected {} to {}", option, value,
                                         minimum, std::numeric_limits<std::int32_t>::max()));
  }
  return static_cast<std::int32_t>(value);
}

// True when `dir` holds a file that a release ships: a regular file (or a link to one) whose
// path below `dir` has no part beginning with ".".
bool HoldsAShippedFile(const fs::path& dir) {
  // Errors are not reported: a missing or unreadable folder sets ec, the loop does not run, and
  // the answer is false, the same as for an empty folder.
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Skipping the entry alone would still descend into a hidden folder, and a file such as
      // ".git/config" would then count because only the last part of the path is tested here.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // This test follows links, so a link to a file counts. A link to a folder does not, and the
    // iterator does not enter it either.
    if (it->is_regular_file(ec)) return true;
  }
  return false;
}

// A folder named on the command line must be there and hold something to ship: a typo in
// it would otherwise write a release without its scripts or its bundles.
void CheckGivenFolder(const char* option, const std::string& dir, const char* holds) {
  // Not given: the default folder may be missing, and RunRelease judges the two sides together.
  if (dir.empty()) return;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    throw UsageError(fmt::format("release: {} \"{}\" {} (expected the folder of the {})", option, dir,
                                 fs::exists(dir, ec) ? "is not a folder" : "does not exist", holds));
  }
  if (!HoldsAShippedFile(dir)) {
    throw UsageError(fmt::format("release: {} \"{}\" holds no file to ship (expected the {}; names beginning "
                                 "with \".\" are left out)",
                                 option, dir, holds));
  }
}

// Checks everything it can before BuildRelease touches the output, then reports what was built.
// UsageError marks a wrong folder and ends in exit code 2; the revision range errors are runtime
// errors and end in 1.
void RunRelease(const ReleaseArgs& args) {
  ReleasePlan plan;
  const fs::path game = args.gameDir;
  std::error_code ec;
  if (!fs::is_directory(game, ec)) {
    throw UsageError(fmt::format("release: GAME_DIR \"{}\" {}", args.gameDir,
                                 fs::exists(game, ec) ? "is not a folder" : "does not exist"));
  }
  CheckGivenFolder("--scripts", args.scriptsDir, "game's Lua scripts");
  CheckGivenFolder("--resources", args.resourcesDir, "game's resources (bundles)");
  plan.scriptsDir = args.scriptsDir.empty() ? game / "Lua" : fs::path(args.scriptsDir);
  plan.resourcesDir = args.resourcesDir.empty() ? game / "Res" : fs::path(args.resourcesDir);
  // Fails only when both sides are empty. A folder named by an option has already been shown to
  // hold a file, so this is reached only when both folders are the defaults.
  if (!HoldsAShippedFile(plan.scriptsDir) && !HoldsAShippedFile(plan.resourcesDir)) {
    throw UsageError(fmt::format("release: no file to ship under \"{}\" or \"{}\" (expected the game's Lua "
                                 "scripts and resources there, or name them with --scripts and --resources)",
                                 plan.scriptsDir.string(), plan.resourcesDir.string()));
  }
  plan.outDir = args.outDir;
  // Read first: a wrong folder should not cost a whole build, and --since may name the
  // OUT_DIR that --force is about to replace.
  std::optional<ReleaseManifests> since;
  if (!args.since.empty()) since = ReadManifests(args.since);
  // The name passed along is that of the option the number came from, so the message points at the
  // right one. With --revision 7 --res-revision 9 the scripts get 7 and the resources 9.
  plan.srcRevision = CheckedRevision(args.srcRevision ? "--src-revision" : "--revision",
                                     args.srcRevision.value_or(args.revision), 1);
  plan.resRevision = CheckedRevision(args.resRevision ? "--res-revision" : "--revision",
                                     args.resRevision.value_or(args.revision), 1);
  // Unlike the two revisions above, 0 is accepted here.
  plan.appRevision = CheckedRevision("--app-revision", args.appRevision, 0);
  plan.encipherScripts = !args.plainScripts;
  plan.replaceOutput = args.force;
  plan.jobs = args.jobs;
  plan.gzip = args.gzip;
  plan.signingKey = args.signingKey;
  // With --quiet the callback stays empty, which BuildRelease tests before calling it. It runs on
  // a reporter thread as well as the calling one, so it must not rely on state of this function;
  // it captures nothing.
  if (!args.quiet) {
    plan.progress = [](std::size_t done, std::size_t total) {
      std::fprintf(stderr, "vorn-pack release: %zu/%zu files\n", done, total);
    };
  }
  const ReleaseSummary summary = BuildRelease(plan);
  // Warnings go to stderr and are printed even with --quiet.
  for (const auto& warning : summary.warnings) std::fprintf(stderr, "vorn-pack release: warning: %s\n", warning.c_str());
  // Only the default folders can be missing or empty here; a release without one side is
  // legal, but never written without a word.
  if (summary.scripts == 0) {
    std::fprintf(stderr, "vorn-pack release: warning: no scripts: \"%s\" is missing or holds no file to ship, so this release has "
                 "none (name the folder with --scripts)\n", plan.scriptsDir.string().c_str());
  }
  if (summary.resources == 0) {
    std::fprintf(stderr, "vorn-pack release: warning: no bundles: \"%s\" is missing or holds no file to ship, so this release has "
                 "none (name the folder with --resources)\n", plan.resourcesDir.string().c_str());
  }
  if (!args.quiet) {
    std::printf("vorn-pack release: src revision %d (%zu scripts), res revision %d (%zu resources)\n",
                plan.srcRevision, summary.scripts, plan.resRevision, summary.resources);
    std::printf("  package copy: %s\n  server copy:  %s\n", summary.packageDir.string().c_str(),
                summary.serverDir.string().c_str());
    // signedWith is filled only when a signing key was given.
    if (!summary.signedWith.empty()) std::printf("  signed with key %s\n", summary.signedWith.c_str());
    if (plan.gzip) std::printf("  %zu .gz files beside the server copy's files\n", summary.compressed);
  }
  if (since) {
    // The old manifests were read before the build; the new ones are read back from OUT_DIR, so
    // the list shows what was really written. It is printed with --quiet too.
    const ReleaseDiff diff = DiffReleases(*since, ReadManifests(args.outDir));
    std::fputs(DiffText(diff, args.since, args.outDir).c_str(), stdout);
    // stdout may be buffered while stderr is not; without the flush the warnings could appear
    // ahead of the list they belong to.
    std::fflush(stdout);
    // A player that has the --since release takes a hot update only to a higher revision.
    for (const auto& warning : DiffWarnings(diff, "the --since release's")) {
      std::fprintf(stderr, "vorn-pack release: warning: %s\n", warning.c_str());
    }
  }
}

}  // namespace

// Binds each option to a field of one ReleaseArgs. Nothing is checked beyond CLI11's own parsing;
// ranges and folders are left to RunRelease.
void AddReleaseCommand(CLI::App& app) {
  // The options hold references into this object and are filled after this function returns. The
  // callback's copy of the pointer keeps it alive until then.
  auto args = std::make_shared<ReleaseArgs>();
  CLI::App* cmd = app.add_subcommand(
      "release",
      "Build a hot-update revision of a game: OUT_DIR/package (copy for the app package's read-only "
      "data directory) and OUT_DIR/server (copy for the update server). Scripts come from GAME_DIR/Lua "
      "and are enciphered with the byte key; resources come from GAME_DIR/Res unchanged. Each copy gets "
      "\"revision\", \"src_revision\", \"res_revision\", \"src_versions_streaming\" and "
      "\"res_versions_streaming\"; a manifest entry's md5 is the MD5 of the file's bytes as shipped. "
      "Files and folders whose names begin with \".\" are left out; links to folders and broken links are "
      "skipped with a warning, and so is a script tree without main.lua.");
  cmd->add_option("GAME_DIR", args->gameDir, "the game's folder, holding Lua/ and Res/")->required();
  cmd->add_option("OUT_DIR", args->outDir, "where package/ and server/ are written")->required();
  cmd->add_option("--revision", args->revision, "revision number of this release, 1 or more")->required();
  // Bound to an optional, so leaving the option out can be told apart from giving a number, and
  // --revision takes its place.
  cmd->add_option("--src-revision", args->srcRevision, "script revision, if not --revision");
  cmd->add_option("--res-revision", args->resRevision, "resource revision, if not --revision");
  cmd->add_option("--app-revision", args->appRevision,
                  "the app package's number written to \"revision\" (force-update check)")
      ->default_val(1);
  cmd->add_option("--scripts", args->scriptsDir, "script folder instead of GAME_DIR/Lua");
  cmd->add_option("--resources", args->resourcesDir, "resource folder instead of GAME_DIR/Res");
  cmd->add_option("--since", args->since,
                  "an earlier release's OUT_DIR: list what this one adds, changes and removes against it "
                  "(as vorn-pack diff PREV_OUT OUT_DIR does)")
      ->type_name("PREV_OUT");
  cmd->add_flag("--plain-scripts", args->plainScripts,
                "ship scripts without the byte key (for games whose \"bloadluaDecrypt\" is false)");
  cmd->add_flag("--force", args->force, "replace OUT_DIR/package and OUT_DIR/server if they exist");
  cmd->add_option("--sign", args->signingKey,
                  "sign the release with this Ed25519 private key (vorn-pack keygen makes one): writes "
                  "\"release_signature\" over the revision files and both manifests into both copies")
      ->type_name("PRIVATE_KEY");
  cmd->add_flag("--gzip", args->gzip,
                "also write NAME.gz beside every file of the server copy where that is smaller, for a static "
                "server that sends precompressed files (nginx: gzip_static on)");
  // The count is an upper limit: no more workers are started than there are files.
  cmd->add_option("--jobs", args->jobs, "worker threads for reading, enciphering and hashing (0 = all cores)");
  cmd->add_flag("-q,--quiet", args->quiet, "print nothing but errors, warnings and the --since list");
  cmd->callback([args] { RunRelease(*args); });
}

}  // namespace VornPack

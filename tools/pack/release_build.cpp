/*
 * Turns a script folder and a resource folder into two release trees. Collect lists both into one
 * vector, scripts first; RunInParallel then has workers pass each entry to ProcessFile, which
 * writes the shipped bytes to both trees and stores their hash and size in the entry. Only after
 * the workers are joined can the manifests be made from these entries. The version files follow,
 * then the signature over them, and last their compressed siblings, an order each step depends on.
 */
#include "release_build.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gzip.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "hotupdate/files/VersionFiles.h"
#include "release_cipher.h"
#include "sign.h"
#include "util/Md5.h"

namespace VornPack {

namespace fs = std::filesystem;
using Vorn::Exclude::ManifestTable;
using Vorn::Exclude::StreamingNMS;

namespace {

// One file to ship. Collect fills the first three fields; md5 and size stay empty and 0 until
// ProcessFile has the final bytes.
struct SourceFile {
  fs::path source;
  std::string name;  // relative, "/" separators: the manifest's fileName
  bool script = false;
  std::string md5;
  std::int64_t size = 0;
};

// True if any part begins with ".", so "ui/.cache/a.txt" is hidden as well as ".cache". Callers
// pass the path below the root, so a dot folder above the root does not hide the whole tree.
bool IsHidden(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string text = part.string();
    if (!text.empty() && text.front() == '.') return true;
  }
  return false;
}

// Appends the files below root to out, sorted among themselves, leaving entries already there in
// place. A missing root adds nothing and is no error; a root that is not a folder, or a listing
// that fails part way, throws rather than shipping half a tree.
void Collect(const fs::path& root, bool script, std::vector<SourceFile>& out, std::vector<std::string>& warnings) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return;
  if (!fs::is_directory(root, ec)) {
    throw std::runtime_error(fmt::format("release: \"{}\" is not a folder", root.string()));
  }
  std::vector<SourceFile> found;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) throw std::runtime_error(fmt::format("release: cannot list \"{}\": {}", root.string(), ec.message()));
  for (; it != end; it.increment(ec)) {
    if (ec) throw std::runtime_error(fmt::format("release: cannot list \"{}\": {}", root.string(), ec.message()));
    // Lexically: fs::relative resolves links, which would name a linked file after its target.
    const fs::path relative = it->path().lexically_relative(root);
    if (IsHidden(relative)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Follows links: a link to a file is shipped under the link's own name with the target's
    // content.
    if (!it->is_regular_file(ec)) {
      // What is left is a folder, a link or a special file. The exists call in the message follows
      // the link, which tells a link to a folder from a broken one.
      if (it->is_symlink(ec)) {
        warnings.push_back(fmt::format(
            "skipped \"{}\": {}; copy the files into the tree to ship them", it->path().string(),
            fs::exists(it->path(), ec) ? "links to folders are not followed" : "the link points nowhere"));
      } else if (!it->is_directory(ec)) {
        warnings.push_back(fmt::format("skipped \"{}\": not a file or a folder", it->path().string()));
      }
      continue;
    }
    std::string name = relative.generic_string();
    if (!Vorn::Exclude::IsSafeFileName(name)) {
      throw std::runtime_error(fmt::format(
          "release: file name \"{}\" under \"{}\" cannot be shipped (backslash or control character)", name,
          root.string()));
    }
    found.push_back(SourceFile{it->path(), std::move(name), script, {}, 0});
  }
  // Directory listing has no fixed order; sorting gives the same sequence for the same tree on
  // every build.
  std::sort(found.begin(), found.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void WriteOrThrow(const fs::path& path, std::string_view data) {
  // The copies are fresh folders; a crash leaves an incomplete release that is rebuilt, so
  // there is no need to flush each file.
  const std::string error = Vorn::Exclude::WriteFileAtomically(path, data, false);
  if (!error.empty()) throw std::runtime_error("release: " + error);
}

// Runs on several threads at once. Each call gets a different entry, so its fields need no lock;
// the counter is shared and therefore atomic.
void ProcessFile(SourceFile& file, const fs::path& packageDir, const fs::path& serverDir, bool encipher, bool gzip,
                 std::atomic<std::size_t>& compressed) {
  auto bytes = Vorn::Exclude::ReadWholeFile(file.source);
  if (!bytes) throw std::runtime_error(fmt::format("release: cannot read \"{}\"", file.source.string()));
  // Must come before the hash and size, which describe the bytes as shipped and not the source
  // file.
  if (file.script && encipher) EncipherScript(*bytes);
  file.md5 = Vorn::Md5::LowerHex(Vorn::Md5::Compute(*bytes));
  file.size = static_cast<std::int64_t>(bytes->size());
  const fs::path sub = file.script ? "Lua" : "Res";
  WriteOrThrow(packageDir / sub / fs::path(file.name), *bytes);
  WriteOrThrow(serverDir / sub / fs::path(file.name), *bytes);
  if (gzip && WriteGzipSibling(serverDir / sub / fs::path(file.name), *bytes)) {
    compressed.fetch_add(1, std::memory_order_relaxed);
  }
}

// Leaves dir existing and empty. An empty folder is accepted without replace; one with content is
// removed only with it.
void PrepareOutput(const fs::path& dir, bool replace) {
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) {
      throw std::runtime_error(fmt::format("release: \"{}\" exists and is not a folder", dir.string()));
    }
    if (!fs::is_empty(dir, ec)) {
      if (!replace) {
        throw std::runtime_error(
            fmt::format("release: \"{}\" is not empty; pass --force to replace it", dir.string()));
      }
      fs::remove_all(dir, ec);
      if (ec) throw std::runtime_error(fmt::format("release: cannot remove \"{}\": {}", dir.string(), ec.message()));
    }
  }
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(fmt::format("release: cannot create \"{}\": {}", dir.string(), ec.message()));
}

// Processes all files and throws the first error once every thread has ended. The calling thread
// works too, and its locals are shared by reference, so all threads must be joined before
// returning.
void RunInParallel(std::vector<SourceFile>& files, const ReleasePlan& plan, const fs::path& packageDir,
                   const fs::path& serverDir, std::atomic<std::size_t>& compressed) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // jobs 0 means all cores, and hardware_concurrency may itself return 0, hence the minimum of 1
  // above. With 8 cores and 3 files, 3 workers run.
  const unsigned workers =
      static_cast<unsigned>(std::min<std::size_t>(plan.jobs ? plan.jobs : cores, std::max<std::size_t>(files.size(), 1)));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;

  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      // Each index is handed out once, so no two workers touch the same entry.
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= files.size()) return;
      try {
        ProcessFile(files[i], packageDir, serverDir, plan.encipherScripts, plan.gzip, compressed);
      } catch (const std::exception& e) {
        std::lock_guard lock(errorLock);
        // Only the first failure stores its message. The exception must be caught here, since one
        // leaving a thread's function ends the process. Other workers finish their current file
        // and then stop.
        if (!failed.exchange(true)) firstError = e.what();
        return;
      }
      done.fetch_add(1, std::memory_order_release);
    }
  };

  std::vector<std::thread> threads;
  // Starts at 1 because this thread is the first worker; with one job no thread is created.
  for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
  // Large trees report progress from this thread about twice a second while the workers run.
  std::thread reporter;
  std::atomic<bool> finished{false};
  if (plan.progress && files.size() >= 1000) {
    reporter = std::thread([&] {
      auto last = std::chrono::steady_clock::now();
      while (!finished.load(std::memory_order_acquire)) {
        // The short sleep bounds how long the final join waits, while the check below keeps
        // reports 500 ms apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(500)) {
          last = std::chrono::steady_clock::now();
          plan.progress(done.load(std::memory_order_acquire), files.size());
        }
      }
    });
  }
  work();
  for (auto& t : threads) t.join();
  // Set after the workers are joined and before the reporter is, or that join would never return.
  finished.store(true, std::memory_order_release);
  if (reporter.joinable()) reporter.join();
  // Thrown before the final report, so a failed build never claims the full count.
  if (failed) throw std::runtime_error(firstError);
  if (reporter.joinable() || (plan.progress && files.size() >= 1000)) plan.progress(files.size(), files.size());
}

}  // namespace

ReleaseSummary BuildRelease(const ReleasePlan& plan) {
  // Read first: a wrong key should not cost a whole build.
  std::optional<SigningKey> key;
  if (!plan.signingKey.empty()) key = SigningKey::Read(plan.signingKey);
  std::vector<SourceFile> files;
  std::vector<std::string> warnings;
  Collect(plan.scriptsDir, true, files, warnings);
  // Taken before the resources are appended: 5 scripts in a list that grows to 12 leave 7
  // resources.
  const std::size_t scripts = files.size();
  // Runs while the list holds scripts only, so a resource named main.lua does not count. Neither
  // does "ui/main.lua", as the whole relative name is compared.
  if (std::none_of(files.begin(), files.end(), [](const SourceFile& f) { return f.name == "main.lua"; })) {
    warnings.push_back(fmt::format(
        "no main.lua in \"{}\": the launch script requires 'main', so an app shipping this release does not "
        "start unless main comes from elsewhere",
        plan.scriptsDir.string()));
  }
  Collect(plan.resourcesDir, false, files, warnings);
  if (files.empty()) {
    throw std::runtime_error(fmt::format("release: no files under \"{}\" or \"{}\"", plan.scriptsDir.string(),
                                         plan.resourcesDir.string()));
  }

  ReleaseSummary summary;
  summary.warnings = std::move(warnings);
  summary.scripts = scripts;
  summary.resources = files.size() - scripts;
  summary.packageDir = plan.outDir / "package";
  summary.serverDir = plan.outDir / "server";
  // Old output is removed only now, after the key was read and both folders were listed without
  // error.
  PrepareOutput(summary.packageDir, plan.replaceOutput);
  PrepareOutput(summary.serverDir, plan.replaceOutput);

  std::atomic<std::size_t> compressed{0};
  RunInParallel(files, plan, summary.packageDir, summary.serverDir, compressed);

  ManifestTable src;
  ManifestTable res;
  for (const auto& file : files) {
    (file.script ? src : res).Add(std::make_shared<StreamingNMS>(file.name, file.md5, file.size));
  }
  const std::string srcText = Vorn::Exclude::ManifestText(src);
  const std::string resText = Vorn::Exclude::ManifestText(res);
  for (const fs::path& dir : {summary.packageDir, summary.serverDir}) {
    WriteOrThrow(dir / "revision", Vorn::Exclude::RevisionText(plan.appRevision));
    WriteOrThrow(dir / "src_revision", Vorn::Exclude::RevisionText(plan.srcRevision));
    WriteOrThrow(dir / "res_revision", Vorn::Exclude::RevisionText(plan.resRevision));
    WriteOrThrow(dir / "src_versions_streaming", srcText);
    WriteOrThrow(dir / "res_versions_streaming", resText);
  }
  std::vector<std::string> versionFiles = {"revision", "src_revision", "res_revision", "src_versions_streaming",
                                           "res_versions_streaming"};
  if (key) {
    // Signed from the server copy's bytes as written, the bytes a device will fetch.
    const std::string signature = key->SignatureFileFor(summary.serverDir);
    for (const fs::path& dir : {summary.packageDir, summary.serverDir}) {
      WriteOrThrow(dir / Vorn::Exclude::kReleaseSignatureName, signature);
    }
    // Adds the signature to the list so that it gets a .gz sibling too.
    versionFiles.emplace_back(Vorn::Exclude::kReleaseSignatureName);
    summary.signedWith = key->id();
  }
  if (plan.gzip) {
    for (const auto& name : versionFiles) {
      const fs::path path = summary.serverDir / name;
      if (WriteGzipSibling(path, *Vorn::Exclude::ReadWholeFile(path))) ++compressed;
    }
  }
  summary.compressed = compressed.load();
  return summary;
}

}  // namespace VornPack

// Signed releases and compressed transfer, each against its plain form in the same run.
//   Signed:   the in/out check and the network check of a 100,000-entry manifest, as
//             Manifest.InOutAndNetworkChecks runs them: unsigned (the baseline) against a
//             signed release and a build that trusts its key, which adds the signature's
//             fetch and check and the SHA-256 of the manifest before any download.
//   Transfer: the demo's update (revision 1 to 2 of examples/demo's scripts) and a
//             2,000-file update, both built with vorn-pack release --gzip and served by
//             nginx: plain (the baseline: no gzip_static, so every file goes out as it lies)
//             against compressed (gzip_static on). Counters: the bytes nginx sent for one
//             update, bodies alone and with their headers.
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "HotUpdateApp.h"
#include "Nginx.h"
#include "ToolProcess.h"
#include "core/AppMgr.h"
#include "engine/Debug.h"
#include "hotupdate/HotUpdateController.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "hotupdate/files/VersionFiles.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;
using Vorn::HotUpdateController;

constexpr int kEntries = 100000;
constexpr int kChanged = 10;
constexpr int kFiles = 2000;

// Runs frames (paced a little, so the transfer threads get the cores a player leaves them)
// until done() holds; false when it never did.
bool RunUntil(App& app, const std::function<bool()>& done) {
  for (int i = 0; i < 400000; ++i) {
    if (done()) return true;
    app.RunFrames(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

bool RunChecks(App& app) {
  bool inOut = false;
  HotUpdateController* hot = HotUpdateController::Builder();
  hot->StartCheckInOut([&] { inOut = true; });
  if (!RunUntil(app, [&] { return inOut; })) return false;
  bool ended = false;
  hot->checkCall = nullptr;
  hot->endCall = [&] { ended = true; };
  hot->StartHotCheck();
  return RunUntil(app, [&] { return ended; });
}

// The trusted keys of this process while the object lives; none when keys is empty.
struct TrustedKeys {
  explicit TrustedKeys(const std::string& keys) {
    if (!keys.empty()) ::setenv("VORN_HOT_PUBLIC_KEYS", keys.c_str(), 1);
  }
  ~TrustedKeys() { ::unsetenv("VORN_HOT_PUBLIC_KEYS"); }
};

// ---- Signed --------------------------------------------------------------------------------

// A key made for this run, and the signature file of the served texts.
struct BenchKey {
  BenchKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &size);
    pkey = key;
    text = Vorn::Exclude::ReleaseKeyText(raw);
    id = Vorn::Exclude::ReleaseKeyId(raw);
  }
  ~BenchKey() { EVP_PKEY_free(pkey); }
  std::string Sign(const Vorn::Exclude::ReleaseTexts& texts) const {
    const std::string message = Vorn::Exclude::ReleaseMessage(texts);
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, pkey);
    EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(context);
    return Vorn::Exclude::SignatureFileText(message, id, signature);
  }
  EVP_PKEY* pkey = nullptr;
  std::string text;
  std::string id;
};

// The manifests of Manifest.InOutAndNetworkChecks: every tenth outer entry differs from the
// inner one, and the server changes kChanged more.
struct Manifests {
  Manifests() {
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "big/f" + std::to_string(i) + ".lua";
      const bool outerDiffers = i % 10 == 0;
      const bool changed = i % (kEntries / kChanged) == 1;
      inner += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, i), 100 + i);
      outer += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, outerDiffers ? -1 - i : i), 100 + i);
      if (changed) {
        // A changed file's entry is its served body's, so it passes the checks of a signed
        // release and both runs install the same files.
        const std::string body = "return " + std::to_string(i) + "\n";
        changedBodies.emplace_back("Lua/" + name, body);
        net += ManifestLine(name, Vorn::Md5::LowerHex(Vorn::Md5::Compute(body)), static_cast<long long>(body.size()));
      } else {
        net += ManifestLine(name, Vorn::Exclude::StreamingNMS::GetMD5(name, outerDiffers ? -1 - i : i), 100 + i);
      }
    }
  }
  std::string inner, outer, net;
  std::vector<std::pair<std::string, std::string>> changedBodies;
};

struct SignedServer {
  SignedServer() {
    server.Put("src_revision", "7");
    server.Put("res_revision", "0");
    server.Put("src_versions_streaming", manifests.net);
    server.Put("res_versions_streaming", "");
    server.Put(std::string(Vorn::Exclude::kReleaseSignatureName),
               key.Sign({"", "7", "0", manifests.net, ""}));
    for (const auto& [path, body] : manifests.changedBodies) server.Put(path, body);
  }
  Manifests manifests;
  BenchKey key;
  UpdateServer server;
};

SignedServer& Signed() {
  static SignedServer served;
  return served;
}

void Checks(benchmark::State& state, bool signedRelease) {
  SignedServer& s = Signed();
  const TrustedKeys trusted(signedRelease ? s.key.text : "");
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(s.server.url());
    WriteFile(app->inner() / "src_revision", "5");
    WriteFile(app->inner() / "res_revision", "1");
    WriteFile(app->inner() / "src_versions_streaming", s.manifests.inner);
    WriteFile(app->outer() / "src_revision", "6");
    WriteFile(app->outer() / "src_versions_streaming", s.manifests.outer);
    state.ResumeTiming();
    if (!RunChecks(*app)) return state.SkipWithError("the checks did not end");
    state.PauseTiming();
    if (ReadFile(app->outer() / "src_revision") != "7") return state.SkipWithError("the update did not install");
    if (signedRelease && s.server.Requests("/release_signature") == 0) return state.SkipWithError("nothing was signed");
    app.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = kEntries;
}

void Baseline_UnsignedChecks(benchmark::State& state) { Checks(state, false); }
void SignedChecks(benchmark::State& state) { Checks(state, true); }

// ---- Transfer ------------------------------------------------------------------------------

// Two revisions of a game released with vorn-pack --gzip; the first is the app's package.
struct Releases {
  explicit Releases(const std::function<void(const fs::path& game, int revision)>& sources) {
    for (int revision : {1, 2}) {
      const fs::path game = work.path() / ("game" + std::to_string(revision));
      sources(game, revision);
      std::string output;
      const fs::path out = work.path() / ("release" + std::to_string(revision));
      if (RunTool("vorn-pack", {"release", game.string(), out.string(), "--revision", std::to_string(revision),
                                "--gzip", "--quiet"},
                  &output) != 0) {
        problem = output;
      }
    }
    plain = std::make_unique<Nginx>(server(), false, false);
    compressed = std::make_unique<Nginx>(server(), false, true);
    if (!plain->started()) problem = plain->problem();
  }
  fs::path package() const { return work.path() / "release1" / "package"; }
  fs::path server() const { return work.path() / "release2" / "server"; }
  TempDir work;
  std::string problem;
  std::unique_ptr<Nginx> plain;
  std::unique_ptr<Nginx> compressed;
};

void DemoSources(const fs::path& game, int revision) {
  const fs::path demo = fs::path(VORN_SOURCE_DIR) / "examples" / "demo";
  fs::create_directories(game / "Lua");
  fs::copy(demo / "scripts", game / "Lua", fs::copy_options::recursive);
  if (revision == 2) fs::copy(demo / "update", game / "Lua", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// 2,000 scripts of a few hundred bytes each, every one changed in revision 2.
void ManySources(const fs::path& game, int revision) {
  WriteFile(game / "Lua" / "main.lua", "return 'main'\n");
  for (int i = 0; i < kFiles; ++i) {
    std::string body = "-- module " + std::to_string(i) + " of revision " + std::to_string(revision) + "\nlocal M = {}\n";
    for (int k = 0; k < 6 + i % 8; ++k) {
      body += "function M.step" + std::to_string(k) + "(x) return x * " + std::to_string(k + revision) + " end\n";
    }
    WriteFile(game / "Lua" / "many" / ("f" + std::to_string(i) + ".lua"), body + "return M\n");
  }
}

Releases& Demo() {
  static Releases releases(DemoSources);
  return releases;
}

Releases& Many() {
  static Releases releases(ManySources);
  return releases;
}

// The bytes nginx sent after `from` in its access log (bodies, and with their headers).
struct Sent {
  std::uint64_t bodies = 0;
  std::uint64_t total = 0;
};
Sent SentSince(const std::string& log, std::size_t from) {
  Sent sent;
  std::istringstream lines(log.substr(from));
  for (std::string protocol, status, uri, body, total, encoding; lines >> protocol >> status >> uri >> body >> total >> encoding;) {
    sent.bodies += std::stoull(body);
    sent.total += std::stoull(total);
  }
  return sent;
}

void Update(benchmark::State& state, Releases& releases, bool compressed) {
  if (Nginx::Program().empty()) return state.SkipWithError("nginx is not installed");
  if (!releases.problem.empty()) return state.SkipWithError(releases.problem.c_str());
  Nginx& nginx = compressed ? *releases.compressed : *releases.plain;
  Sent sent;
  int updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(nginx.url());
    fs::copy(releases.package(), app->inner(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::size_t logFrom = nginx.AccessLog().size();
    state.ResumeTiming();
    if (!RunChecks(*app)) return state.SkipWithError("the check did not end");
    state.PauseTiming();
    if (ReadFile(app->outer() / "src_revision") != "2") return state.SkipWithError("the update did not install");
    const Sent one = SentSince(nginx.AccessLog(), logFrom);
    sent.bodies += one.bodies;
    sent.total += one.total;
    ++updates;
    app.reset();
    state.ResumeTiming();
  }
  if (updates == 0) return;
  state.counters["body_bytes_sent"] = static_cast<double>(sent.bodies) / updates;
  state.counters["bytes_sent"] = static_cast<double>(sent.total) / updates;
}

void Baseline_PlainDemo(benchmark::State& state) { Update(state, Demo(), false); }
void CompressedDemo(benchmark::State& state) { Update(state, Demo(), true); }
void Baseline_Plain2000(benchmark::State& state) { Update(state, Many(), false); }
void Compressed2000(benchmark::State& state) { Update(state, Many(), true); }

}  // namespace

BENCHMARK(Baseline_UnsignedChecks)->Name("Signed.Baseline_UnsignedChecks")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SignedChecks)->Name("Signed.InOutAndNetworkChecks")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(Baseline_PlainDemo)->Name("Transfer.Baseline_PlainDemo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(CompressedDemo)->Name("Transfer.CompressedDemo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(Baseline_Plain2000)->Name("Transfer.Baseline_Plain2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Compressed2000)->Name("Transfer.Compressed2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  Engine::Debug::SetConsoleEcho(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

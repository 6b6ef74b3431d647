#include "embed/EmbeddedHost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Player.h"
#include "host/AppStart.h"
#include "host/StartupCheck.h"

namespace Vorn::Embed {

namespace {

enum class Stage { NotStarted, Starting, Running, Failed, Quit };

struct State {
  // Written on the game's thread (under `mutex`), read from any: a thread that sees a
  // stage past NotStarted (acquire) sees `gameThread` too, which is written before it.
  std::atomic<Stage> stage{Stage::NotStarted};
  std::thread::id gameThread;
  std::unique_ptr<Engine::Player> player;
  // Whether the start-up reaches `main`; the game's thread only.
  std::unique_ptr<Host::StartupCheck> startup;
  // Pause (true) and resume (false) events from other threads, applied at the next frame.
  std::vector<bool> pending;  // guarded by `mutex`
  std::vector<bool> applying;  // the game's thread only; keeps its capacity
  std::atomic<bool> hasPending{false};
  bool inFrame = false;  // the game's thread only: a frame is running (a bridge call may call back)
  std::mutex mutex;
};

// Never destroyed: the game's objects live until the process ends, and the VM may end the
// process from any thread, after which nothing of the game may run again.
State& state() {
  static State* s = new State;
  return *s;
}

const char* StageText(Stage stage) {
  switch (stage) {
    case Stage::NotStarted: return "the game has not been started (call VornHost.start first)";
    case Stage::Starting: return "the game is starting";
    case Stage::Running: return "the game is running";
    case Stage::Failed: return "the game failed to start";
    case Stage::Quit: return "the game has quit";
  }
  return "";
}

// Frame and Quit: the game must run and the caller must be its thread.
void RequireGameThread(State& s, const char* operation) {
  const Stage stage = s.stage.load(std::memory_order_acquire);
  if (stage == Stage::NotStarted) throw UsageError(std::string("VornHost.") + operation + ": " + StageText(stage));
  if (std::this_thread::get_id() != s.gameThread) {
    throw UsageError(std::string("VornHost.") + operation +
                     ": called from another thread than the one that called start (the game's thread)");
  }
  if (stage != Stage::Running) throw UsageError(std::string("VornHost.") + operation + ": " + StageText(stage));
  if (s.inFrame) throw UsageError(std::string("VornHost.") + operation + ": called from inside a frame");
}

void ApplyPending(State& s) {
  if (!s.hasPending.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(s.mutex);
    s.applying.swap(s.pending);
    s.hasPending.store(false, std::memory_order_relaxed);
  }
  for (bool paused : s.applying) s.player->SetPaused(paused);
  s.applying.clear();
}

// At once on the game's thread between frames; otherwise (another thread, inside a frame,
// while the game starts, behind events still waiting) queued for the next frame. The pause
// handlers run scripts, so no lock is held while they run.
void SetPaused(bool paused, const char* operation) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    const Stage stage = s.stage.load(std::memory_order_acquire);
    if (stage != Stage::Running && stage != Stage::Starting) {
      throw UsageError(std::string("VornHost.") + operation + ": " + StageText(stage));
    }
    const bool now = std::this_thread::get_id() == s.gameThread && stage == Stage::Running && !s.inFrame &&
                     s.pending.empty();
    if (!now) {
      s.pending.push_back(paused);
      s.hasPending.store(true, std::memory_order_release);
      return;
    }
  }
  s.player->SetPaused(paused);
}

}  // namespace

void Start(const std::string& packagePath, const std::string& dataDir, const std::string& cacheDir) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (const Stage stage = s.stage.load(std::memory_order_acquire); stage != Stage::NotStarted) {
    throw UsageError(std::string("VornHost.start: ") + StageText(stage) + "; a game starts once per process");
  }
  if (packagePath.empty() || dataDir.empty() || cacheDir.empty()) {
    throw PackageError("VornHost.start: packagePath, dataDir and cacheDir must not be empty (got \"" + packagePath +
                       "\", \"" + dataDir + "\", \"" + cacheDir + "\")");
  }
  if (auto problem = Host::PackageProblem(packagePath)) throw PackageError("VornHost.start: " + *problem);
  // Checked before anything runs, as the player does: a game without them cannot save,
  // download or log, and would only say so in the log, again and again.
  for (const auto& [name, dir] : {std::pair{"dataDir", &dataDir}, std::pair{"cacheDir", &cacheDir}}) {
    if (auto problem = Host::FolderProblem(*dir)) {
      throw PackageError(std::string("VornHost.start: ") + name + " \"" + *dir + "\" " + *problem);
    }
  }

  Engine::AppFolders folders;
  folders.appDir = packagePath;
  folders.persistentDir = dataDir;
  folders.cacheDir = cacheDir;
  s.player = std::make_unique<Engine::Player>();
  s.gameThread = std::this_thread::get_id();
  s.pending.reserve(8);
  s.applying.reserve(8);
  s.stage.store(Stage::Starting, std::memory_order_release);
  // The first scene runs scripts: no lock is held while they run. A second start sees
  // Starting and is refused.
  lock.unlock();
  std::optional<std::string> problem;
  try {
    problem = Host::StartApp(folders);
  } catch (...) {
    s.stage.store(Stage::Failed, std::memory_order_release);
    throw;
  }
  if (problem) {
    s.stage.store(Stage::Failed, std::memory_order_release);
    throw std::runtime_error("VornHost.start: " + *problem);
  }
  // Its frame hook runs from the first frame, where the entry component starts GameHelper.
  s.startup = std::make_unique<Host::StartupCheck>(*s.player, Host::FirstSceneEntryComponent());
  s.stage.store(Stage::Running, std::memory_order_release);
}

bool Frame(double deltaSeconds) {
  State& s = state();
  RequireGameThread(s, "frame");
  s.inFrame = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{s.inFrame};
  ApplyPending(s);
  s.player->Frame(deltaSeconds);
  if (const auto& failure = s.startup->failure()) {
    {
      std::lock_guard lock(s.mutex);
      s.stage.store(Stage::Failed, std::memory_order_release);
      s.pending.clear();
    }
    throw StartupError("VornHost.frame: the game did not start: " + *failure);
  }
  return !Engine::Application::quitRequested();
}

void Pause() { SetPaused(true, "pause"); }

void Resume() { SetPaused(false, "resume"); }

void Quit() {
  State& s = state();
  RequireGameThread(s, "quit");
  {
    std::lock_guard lock(s.mutex);
    s.stage.store(Stage::Quit, std::memory_order_release);
    s.pending.clear();
  }
  Engine::Application::RunQuitListeners();
  s.player->Shutdown();
}

}  // namespace Vorn::Embed

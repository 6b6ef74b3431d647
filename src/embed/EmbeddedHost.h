#pragma once
// The host driven by an app that owns the loop (libvorn, through com.vorn.host.VornHost):
// the app starts the game once, calls Frame once per frame from its render thread, passes
// on its pause and resume events, and stops the game with Quit. The thread that calls
// Start is the game's main thread from then on: Frame and Quit must come from it. Pause
// and Resume may come from any thread (an activity's events arrive on its UI thread); from
// another thread, from inside a frame or while the game starts they are applied, in order,
// at the start of the next frame.
//
// A call out of order or from the wrong thread throws UsageError and changes nothing; so
// does a Frame or Quit from inside a frame (an Android-side method that calls back).
#include <stdexcept>
#include <string>

namespace Vorn::Embed {

// A call out of order or from the wrong thread.
struct UsageError : std::logic_error {
  using std::logic_error::logic_error;
};
// A package that cannot be played, or a folder that cannot be used.
struct PackageError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// The game's start-up did not reach its `main` module; what() says why, in one line.
struct StartupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Once per process: the managers of a game live until the process ends. `packagePath` is
// an app folder or a package file (vorn-pack apk); the data and cache directories are
// created when missing, and one that cannot be created or written, or is no folder, throws
// PackageError naming it. A first scene that cannot be built throws std::runtime_error, and
// the host stays unusable.
void Start(const std::string& packagePath, const std::string& dataDir, const std::string& cacheDir);
// One frame of `deltaSeconds` (negative counts as 0). False once the game has asked to
// quit (Application.Quit): the app then calls Quit and stops calling Frame. The frame in
// which the start-up is found not to reach `main` (no GameHelper activated, no launch
// script, no Android.txt, `require 'main'` failed) throws StartupError with the reason;
// the host is then as after a failed Start.
bool Frame(double deltaSeconds);
void Pause();
void Resume();
// Ends the game: the quit listeners run, then every object is destroyed. Nothing may be
// called afterwards.
void Quit();

}  // namespace Vorn::Embed

/*
 * Keeps two snapshots of the keys, this frame's and the last one's, and answers the key queries
 * from them. SampleInput takes a new snapshot by joining the installed key source with simulated
 * taps, so the answers stay the same until it runs again. Slot 0, the None key, is not sampled and
 * reads as not held.
 */
#include "engine/Input.h"

#include <array>
#include <cstddef>

#include "World.h"

namespace Engine {

namespace {

constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count_);

struct InputState {
  Input::KeySource source;
  std::array<bool, kKeys> held{};
  std::array<bool, kKeys> previous{};
  std::array<unsigned char, kKeys> taps{};  // 2: press in the next frame, 1: release after it
};

InputState& state() {
  static InputState s;
  return s;
}

// Sends a value outside the enum to slot 0, so a bad key reads as not held instead of indexing
// past the arrays.
std::size_t Index(KeyCode key) {
  const auto i = static_cast<std::size_t>(key);
  return i < kKeys ? i : 0;
}

}  // namespace

namespace detail {

void SampleInput() {
  InputState& s = state();
  s.previous = s.held;
  for (std::size_t i = 1; i < kKeys; ++i) {
    bool down = s.source && s.source(static_cast<KeyCode>(i));
    // A simulated press lasts one sample: 2 forces the key down and becomes 1, then 1 becomes 0
    // and the key follows the source again. With no source holding it, GetKeyDown is true in the
    // first frame and GetKeyUp in the second.
    if (s.taps[i] == 2) {
      down = true;
      s.taps[i] = 1;
    } else if (s.taps[i] == 1) {
      s.taps[i] = 0;
    }
    s.held[i] = down;
  }
}

// Clears the key states and pending taps but leaves the key source installed.
void ResetInput() {
  InputState& s = state();
  s.held.fill(false);
  s.previous.fill(false);
  s.taps.fill(0);
}

}  // namespace detail

namespace Input {

void SetKeySource(KeySource source) { state().source = std::move(source); }
void SimulateKeyPress(KeyCode key) {
  if (Index(key) != 0) state().taps[Index(key)] = 2;
}

bool GetKey(KeyCode key) { return Index(key) != 0 && state().held[Index(key)]; }
bool GetKeyDown(KeyCode key) {
  const std::size_t i = Index(key);
  return i != 0 && state().held[i] && !state().previous[i];
}
bool GetKeyUp(KeyCode key) {
  const std::size_t i = Index(key);
  return i != 0 && !state().held[i] && state().previous[i];
}
bool anyKeyDown() {
  for (std::size_t i = 1; i < kKeys; ++i) {
    if (state().held[i] && !state().previous[i]) return true;
  }
  return false;
}

const char* KeyName(KeyCode key) {
  static constexpr const char* kNames[] = {
      "None", "Backspace", "Tab", "Return", "Escape", "Space", "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
      "W", "X", "Y", "Z", "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8",
      "Alpha9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Menu"};
  static_assert(std::size(kNames) == kKeys);
  return kNames[Index(key)];
}

}  // namespace Input
}  // namespace Engine


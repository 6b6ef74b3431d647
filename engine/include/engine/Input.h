#pragma once
// Keyboard input per frame. The key states come from a key source that the player or a
// test injects; the Player samples it once at the start of each frame, so GetKeyDown is
// true during exactly one frame per press. Main thread only.

#include <functional>

namespace Engine {

enum class KeyCode {
  None = 0,
  Backspace, Tab, Return, Escape, Space,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Menu,
  Count_  // number of key codes; not a key
};

namespace Input {

// isHeld(key): whether the key is held down now. nullptr: no keyboard.
using KeySource = std::function<bool(KeyCode key)>;
void SetKeySource(KeySource source);

// Presses `key` for the next frame and releases it in the one after, on top of the key
// source: a test's shorthand for a tap.
void SimulateKeyPress(KeyCode key);

bool GetKey(KeyCode key);      // held during this frame
bool GetKeyDown(KeyCode key);  // went down at the start of this frame
bool GetKeyUp(KeyCode key);    // went up at the start of this frame
bool anyKeyDown();

const char* KeyName(KeyCode key);

}  // namespace Input
}  // namespace Engine

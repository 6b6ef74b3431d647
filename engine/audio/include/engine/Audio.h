#pragma once
// The audio output of the player. It is chosen once, at the first audio use (the first clip
// loaded or source played): an OpenAL device when one opens, else silence. Either way
// sources keep the same state (playing, paused, position, clip lengths), advanced by the
// engine clock; the silent output just renders nowhere. One log line says which it is.
// Main thread only.
#include <string>

namespace Engine::Audio {

enum class Output { OpenAL, Silent };

// Asks for an output before the first audio use. Auto tries OpenAL and falls back to
// silence; OpenAL falls back too (with a warning) when no device opens. Returns false, and
// changes nothing, once the output has been chosen.
enum class Choice { Auto, OpenAL, Silent };
bool Choose(Choice choice);

// The output in use; choosing it (Auto) when that has not happened yet.
Output output();
// The OpenAL device's name, or "" when silent.
std::string deviceName();

// Closes the device once every source and clip that used it is gone, and makes later audio
// silent. For tools that must flush what the device rendered (a wave file) before exiting;
// a player need not call it.
void Shutdown();

}  // namespace Engine::Audio

#pragma once
// --quiet: the host's own start-up chatter off the console (the launch banner, the tool bar
// and start-up report lines, the channel SDK's lines). What a script prints, every warning
// and every error still show; the log listeners still get everything.
#include <string_view>

#include "engine/Debug.h"

namespace VornPlayer {

// True for a line of the host's start-up chatter.
bool IsStartupChatter(Engine::LogType type, std::string_view line);

// Hides that chatter from the console from now on.
void QuietConsole();

}  // namespace VornPlayer

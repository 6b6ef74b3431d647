#pragma once
// What the player-level hot-update tests share: the game's main.lua that drives the checks
// and prints what it saw, the first scene that starts it, and readers of what it printed.
#include <string>
#include <string_view>

namespace HotTest {

// Runs the in/out check, then the network check; reports the greeting before and after, the
// stage codes and every failure text, and quits when endCall comes.
inline constexpr std::string_view kPlayerDriver = R"(
local hot = CS.Vorn.HotUpdateController.Builder()
local stages = {}
hot:StartCheckInOut(function()
  print('hot: started with ' .. require('ui.greet'))
  hot.checkCall = function(stage, done, count, text)
    stages[#stages + 1] = tostring(stage)
    if stage == -1 then print('hot: fail ' .. text) end
  end
  hot.endCall = function()
    print('hot: stages ' .. table.concat(stages, ','))
    package.loaded['ui.greet'] = nil
    print('hot: now ' .. require('ui.greet'))
    print('hot: end')
    CS.Engine.Application.Quit()
  end
  hot:StartHotCheck()
end)
)";

inline constexpr std::string_view kPlayerScene = R"({
  "objects": [
    { "name": "Launcher",
      "components": [ { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
    { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
  ]
})";

// The rest of the first line of `output` that begins with `prefix`; empty when none does.
inline std::string LineAfter(const std::string& output, std::string_view prefix) {
  const auto at = output.find(prefix);
  if (at == std::string::npos) return {};
  const auto from = at + prefix.size();
  return output.substr(from, output.find('\n', from) - from);
}

// How often `part` stands in `text`.
inline int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace HotTest

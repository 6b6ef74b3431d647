#pragma once
// Engine-facing helpers: a colour from an HTML colour code and a texture from the resources.
//
// The engine stand-in draws nothing, so a texture here is the resource file found under a
// name: its name and its bytes, undecoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GameTools {

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Texture {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Reads "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (alpha defaults to opaque) or a colour name
// (red, cyan, blue, darkblue, lightblue, purple, yellow, lime, fuchsia, white, silver, grey,
// black, orange, brown, maroon, green, olive, navy, teal, aqua, magenta), letter case aside.
// Returns false and leaves `out` transparent black when `code` is none of these.
bool TryParseHtmlColor(std::string_view code, Color& out);

struct Tools {
  // The colour that TryParseHtmlColor reads; whether it parsed is not reported.
  static Color GetColorByCode(std::string_view code);
  // The image resource under `path` (a name without extension, as the resources know
  // it), or nullopt.
  static std::optional<Texture> ResourcesLoadTexture(std::string_view path);
};

}  // namespace GameTools

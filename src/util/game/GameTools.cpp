/*
 * Reads HTML colour codes into float channels and fetches image files from the engine's resources.
 * Hex digits and colour names both end as one packed 32-bit value, red in the top byte and alpha
 * in the lowest, which FromRgba splits and scales to 0..1. The texture lookup is independent of
 * this and hands on the found bytes as they are.
 */
#include "util/game/GameTools.h"

#include <fstream>
#include <iterator>

#include "engine/Resources.h"

namespace GameTools {
namespace {

struct NamedColor {
  const char* name;
  std::uint32_t rgba;
};

// Names must be unique, as the first match wins, and each value needs its final ff to be opaque.
constexpr NamedColor kNamedColors[] = {
    {"red", 0xff0000ff},      {"cyan", 0x00ffffff},   {"blue", 0x0000ffff},    {"darkblue", 0x0000a0ff},
    {"lightblue", 0xadd8e6ff}, {"purple", 0x800080ff}, {"yellow", 0xffff00ff},  {"lime", 0x00ff00ff},
    {"fuchsia", 0xff00ffff},  {"white", 0xffffffff},  {"silver", 0xc0c0c0ff},  {"grey", 0x808080ff},
    {"black", 0x000000ff},    {"orange", 0xffa500ff}, {"brown", 0xa52a2aff},   {"maroon", 0x800000ff},
    {"green", 0x008000ff},    {"olive", 0x808000ff},  {"navy", 0x000080ff},    {"teal", 0x008080ff},
    {"aqua", 0x00ffffff},     {"magenta", 0xff00ffff},
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

Color FromRgba(std::uint32_t rgba) {
  return {((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
          (rgba & 0xFF) / 255.0f};
}

}  // namespace

bool TryParseHtmlColor(std::string_view code, Color& out) {
  // Reset first, so that each failing return below leaves no half-read colour.
  out = Color{};
  if (!code.empty() && code.front() == '#') {
    const std::string_view digits = code.substr(1);
    const std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    // Three or six digits fill only the first three channels, so alpha keeps this 0xFF.
    std::uint32_t channels[4] = {0, 0, 0, 0xFF};
    const std::size_t width = n <= 4 ? 1 : 2;
    for (std::size_t i = 0; i * width < n; ++i) {
      int value = 0;
      for (std::size_t k = 0; k < width; ++k) {
        const int v = HexValue(digits[i * width + k]);
        if (v < 0) return false;
        value = value * 16 + v;
      }
      // Times 17 repeats a single digit: 8 becomes 136, which is 0x88, so "#F80" equals "#FF8800".
      channels[i] = width == 1 ? static_cast<std::uint32_t>(value * 17) : static_cast<std::uint32_t>(value);
    }
    out = FromRgba(channels[0] << 24 | channels[1] << 16 | channels[2] << 8 | channels[3]);
    return true;
  }
  for (const NamedColor& named : kNamedColors) {
    if (EqualsIgnoreCase(code, named.name)) {
      out = FromRgba(named.rgba);
      return true;
    }
  }
  return false;
}

// Unreadable codes give the same transparent black as "#0000"; callers that must tell them apart
// need TryParseHtmlColor.
Color Tools::GetColorByCode(std::string_view code) {
  Color color;
  TryParseHtmlColor(code, color);
  return color;
}

std::optional<Texture> Tools::ResourcesLoadTexture(std::string_view path) {
  // A file of the app folder or a member of the package.
  auto found = Engine::Resources::ReadFile(
      path, {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".gif", ".psd", ".tif", ".tiff", ".exr", ".hdr"});
  if (!found) return std::nullopt;
  Texture texture;
  // The name is the path as asked for, not that of the file found.
  texture.name = std::string(path);
  texture.bytes = std::move(found->bytes);
  return texture;
}

}  // namespace GameTools

#pragma once
// A bound on how deeply arrays and objects nest in a JSON text, checked before the text is
// parsed. The parser itself takes any depth, but printing or copying a value recurses once
// per level, so a hostile text of a few hundred KiB of "[" would overflow the stack there.

#include <cstddef>
#include <optional>
#include <string_view>

namespace Engine::JsonNesting {

// Deep enough for any record a game or a tool writes (scenes, reports, manifests nest a
// handful of levels), far below what the stack takes.
inline constexpr std::size_t kDefaultLimit = 256;

// The offset of the first "[" or "{" that opens level `limit + 1`, or nullopt when the text
// never nests deeper than `limit`. Brackets inside strings do not count; the text need not
// be valid JSON (the parser reports that).
std::optional<std::size_t> FirstTooDeep(std::string_view text, std::size_t limit = kDefaultLimit);

}  // namespace Engine::JsonNesting

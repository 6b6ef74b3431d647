#pragma once
// Addresses inside a zip package: "jar:file://PATH!/MEMBER", where PATH is the absolute
// path of the archive as it stands (no percent-encoding) and MEMBER a name inside it
// ("assets/revision"). An app started from a package reaches its read-only data directory
// as "jar:file://PATH!/assets"; the web request, the text resources and the bundle loader
// read such addresses straight from the archive, one member at a time.
//
// Thread-safe: each thread keeps its own handle on the package it read last, and opens it
// again when the file changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::JarUrl {

struct Location {
  std::string archive;  // the package file
  std::string member;   // the name inside it, without a leading '/'
};

inline constexpr std::string_view kPrefix = "jar:file://";

bool IsJarUrl(std::string_view url);
// nullopt when `url` is not of the form above, the archive path is not absolute, or the
// member name is empty, holds a "." or ".." part, a backslash or a NUL.
std::optional<Location> Parse(std::string_view url);
// "jar:file://" + archive + "!/" + member.
std::string Make(std::string_view archive, std::string_view member);

// The most a member read whole may inflate to, by its kind: a small archive can hold a
// member that inflates a thousandfold, and a read holds it all in memory.
inline constexpr std::uint64_t kDescriptionLimit = 8ull << 20;  // the scene, the definitions, text resources
inline constexpr std::uint64_t kClipLimit = 256ull << 20;       // clips and other resources by name
inline constexpr std::uint64_t kBundleLimit = 1ull << 30;       // bundles under assets/Res/
inline constexpr std::uint64_t kAssetLimit = 64ull << 20;       // scripts, manifests, other assets

struct SizeLimit {
  std::uint64_t bytes;
  std::string_view kind;  // "a scene", "a bundle"... for the error
};
// The limit for `member`, from its folder and its extension.
SizeLimit LimitFor(std::string_view member);

struct Read {
  std::optional<std::string> bytes;  // nullopt when the member could not be read
  std::string error;                 // why, naming the archive and the member
};
// The whole member. A missing member or archive, damaged data (the CRC is checked), or a
// member whose declared or actual size passes LimitFor(member) is an error.
Read ReadMember(const Location& location);
Read ReadUrl(std::string_view url);
// True when the archive holds the member as a file.
bool HasMember(const Location& location);

}  // namespace Engine::JarUrl

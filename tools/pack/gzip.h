#pragma once
// Precompressed siblings for a static update server: "name.gz" beside "name", which a
// server that serves such files (nginx's gzip_static, vorn-serve) sends to a client that
// accepts gzip.
#include <filesystem>
#include <string_view>

namespace VornPack {

// Writes path + ".gz" (gzip, best compression, no name or time in its header, so a release
// built twice is the same byte for byte) when it is smaller than bytes, which are path's
// content. Returns whether it wrote one; throws std::runtime_error naming the file when the
// write fails.
bool WriteGzipSibling(const std::filesystem::path& path, std::string_view bytes);

}  // namespace VornPack

/*
 * Packs a buffer in memory and writes the result beside the original only where that saves space.
 */
#include "gzip.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "hotupdate/files/VersionFiles.h"

namespace VornPack {

namespace {

std::string Gzip(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits + 16: a gzip wrapper with an empty header (no name, time 0).
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("release --gzip: zlib could not start");
  }
  // deflateBound gives the largest size the output can reach with these settings, so one deflate
  // call with Z_FINISH has room for the whole stream. The string is cut to total_out afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("release --gzip: zlib could not compress");
  return out;
}

}  // namespace

bool WriteGzipSibling(const std::filesystem::path& path, std::string_view bytes) {
  const std::string packed = Gzip(bytes);
  // Equal size counts as no gain. Empty content packs to 20 bytes of header and trailer, so it
  // gets no sibling.
  if (packed.size() >= bytes.size()) return false;
  const std::string error = Vorn::Exclude::WriteFileAtomically(path.string() + ".gz", packed, false);
  if (!error.empty()) throw std::runtime_error("release --gzip: " + error);
  return true;
}

}  // namespace VornPack

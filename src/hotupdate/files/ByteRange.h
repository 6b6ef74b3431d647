#pragma once
// The HTTP range that continues a kept part of a download: the request's header and the
// reading of the server's answer. Offsets and sizes are 64-bit on every processor, so a
// file past 4 GiB is continued on a 32-bit build as on a 64-bit one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vorn::Exclude {

// The Range header's value that asks for the file from byte `offset` to its end: "bytes=N-".
std::string RangeFrom(std::uint64_t offset);

// The whole size of the file when a 206 answer continues at `offset` and runs to the file's
// end ("Content-Range: bytes <offset>-<total - 1>/<total>"), and total is `wholeSize` when
// that is known; otherwise nothing (a number that does not fit 64 bits included).
std::optional<std::uint64_t> RangeToEnd(std::string_view contentRange, std::uint64_t offset,
                                        std::optional<std::int64_t> wholeSize);

}  // namespace Vorn::Exclude

#pragma once
// One manifest entry in memory, and its written form.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/DownNode.h"
#include "hotupdate/files/ChangeToken.h"

namespace Vorn::Exclude {

class Structure {
 public:
  // A manifest entry: one line of a manifest file. Records are shared by reference between
  // the controller's tables and its download list, so they are always held by shared_ptr.
  class StreamingNMS {
   public:
    StreamingNMS() = default;
    StreamingNMS(std::string fileName, ChangeToken md5, std::int64_t size);

    // MD5 text (32 lowercase hex digits) of fileName + "_" + size, for tools that build
    // manifests with this record.
    static std::string GetMD5(std::string_view fileName, std::int64_t size);

    // The written form of the entry, without the line feed. Names and md5 texts that are
    // plain (no quotation mark, backslash or control character) are written as they are;
    // anything JSON must escape is escaped, so the line always reads back.
    std::string ToJson() const;
    // Appends ToJson() and a line feed to out, without a temporary string.
    void AppendJsonLine(std::string& out) const;

    std::string fileName;
    // A text like a string's, kept in the record: an md5 in hex needs no heap block of its own.
    ChangeToken md5;
    std::int64_t fileSize = 0;
    std::vector<std::uint8_t> Data;  // reserved; the host neither sets nor reads it
    std::uint8_t ftype = 0;          // 1 script, 2 resource, 0 not set (only while downloading)
    // The download job fetching this file while a download runs, otherwise null.
    std::shared_ptr<DownNode> handler;
  };
};

using StreamingNMS = Structure::StreamingNMS;
using StreamingNMSPtr = std::shared_ptr<StreamingNMS>;

}  // namespace Vorn::Exclude

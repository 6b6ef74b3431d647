#pragma once
// What the files of HotUpdateController share: the side codes of an entry's ftype, and the
// small texts and paths built from an entry. Private to src/hotupdate.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/Structure.h"
#include "hotupdate/files/VersionFiles.h"

namespace Vorn::HotUpdateParts {

// The manifest and worker types every part of the controller speaks of.
using Exclude::BackgroundWorker;
using Exclude::EntriesToDownload;
using Exclude::ManifestTable;
using Exclude::StreamingNMSPtr;

constexpr std::uint8_t kScript = 1;
constexpr std::uint8_t kResource = 2;

inline bool Succeeded(const Engine::WebRequest& request) {
  return request.result() == Engine::WebRequest::Result::Success;
}

// A file name as it appears in a log line: quoted, with anything unprintable escaped.
inline std::string Quoted(const std::string& name) {
  return nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string SubFolder(const Exclude::StreamingNMS& entry) { return entry.ftype == kScript ? "Lua/" : "Res/"; }

inline std::string DownloadUrl(const std::string& hotUrl, const Exclude::StreamingNMS& entry) {
  return hotUrl + "/" + SubFolder(entry) + Exclude::UrlPathOf(entry.fileName);
}

inline void Append(std::vector<std::string>& list, std::vector<std::string>& names) {
  list.insert(list.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace Vorn::HotUpdateParts

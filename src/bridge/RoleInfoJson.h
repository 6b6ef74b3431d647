#pragma once
// The role record of the channel SDK's role reports, read from the JSON object the scripts
// pass: each of the seventeen fields takes the text of the member of the same name.
#include <string_view>

#include "bridge/ChannelSdk.h"

namespace Vorn::Channel {

// A missing or null member gives "", a string its text, a number or a bool its JSON text,
// an object or array its compact JSON. Throws nlohmann::json::exception when `json` is not
// valid JSON, and std::invalid_argument when it is not an object.
RoleInfo RoleInfoFromJson(std::string_view json, std::string_view operation);

}  // namespace Vorn::Channel

/*
 * Turns a JSON object into a role record in two steps: RoleInfoFromJson parses and checks the
 * text, then has MemberText fetch each field under its own name. Members with other names are
 * ignored.
 */
#include "bridge/RoleInfoJson.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Vorn::Channel {
namespace {

std::string MemberText(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  // Dumping a string would keep its quotes and escapes, so strings return above; what gets here
  // is, for example, 12 giving 12 or [1, 2] giving [1,2].
  return it->dump();
}

}  // namespace

RoleInfo RoleInfoFromJson(std::string_view json, std::string_view operation) {
  const nlohmann::json object = nlohmann::json::parse(json);
  // find on a non-object returns end, so without this check an array would pass as a role of empty
  // texts.
  if (!object.is_object()) {
    throw std::invalid_argument(std::string(operation) + ": expected a JSON object, got " + object.type_name());
  }
  RoleInfo role;
  role.serverName = MemberText(object, "serverName");
  role.serverID = MemberText(object, "serverID");
  role.gameRoleName = MemberText(object, "gameRoleName");
  role.gameRoleID = MemberText(object, "gameRoleID");
  role.gameRoleBalance = MemberText(object, "gameRoleBalance");
  role.vipLevel = MemberText(object, "vipLevel");
  role.gameRoleLevel = MemberText(object, "gameRoleLevel");
  role.partyName = MemberText(object, "partyName");
  role.roleCreateTime = MemberText(object, "roleCreateTime");
  role.profession = MemberText(object, "profession");
  role.gameRoleGender = MemberText(object, "gameRoleGender");
  role.gameRolePower = MemberText(object, "gameRolePower");
  role.partyId = MemberText(object, "partyId");
  role.professionId = MemberText(object, "professionId");
  role.partyRoleId = MemberText(object, "partyRoleId");
  role.partyRoleName = MemberText(object, "partyRoleName");
  role.friendlist = MemberText(object, "friendlist");
  return role;
}

}  // namespace Vorn::Channel

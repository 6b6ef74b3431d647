/*
 * Copies each usage record member by member into an ordered JSON object and prints it on one line.
 * The member names and their order are set by the assignments here, so a field added to a record
 * appears in the output only once it is assigned here too.
 */
#include "diag/StatisticRecords.h"

#include <nlohmann/json.hpp>

namespace Vorn::StatisticRecords {
namespace {

// ordered_json keeps members in insertion order, which is the declaration order here.
std::string Compact(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string ToJson(const AppStartParam& r) {
  nlohmann::ordered_json j;
  j["devId"] = r.devId;
  j["devModel"] = r.devModel;
  j["devName"] = r.devName;
  j["devType"] = r.devType;
  j["cv"] = r.cv;
  j["sys"] = r.sys;
  j["sysSize"] = r.sysSize;
  j["proType"] = r.proType;
  j["proCount"] = r.proCount;
  j["graphicsName"] = r.graphicsName;
  j["graphicsTypeint"] = r.graphicsTypeint;
  j["graphicsSize"] = r.graphicsSize;
  j["only"] = r.only;
  return Compact(j);
}

std::string ToJson(const LoadingParam& r) {
  nlohmann::ordered_json j;
  j["devId"] = r.devId;
  j["salt"] = r.salt;
  j["loadType"] = r.loadType;
  j["loadTime"] = r.loadTime;
  j["only"] = r.only;
  return Compact(j);
}

std::string ToJson(const EventParam& r) {
  nlohmann::ordered_json j;
  j["devId"] = r.devId;
  j["only"] = r.only;
  // An 8-bit unsigned field is written as a number, not as a character: 65 gives "eventId":65.
  j["eventId"] = r.eventId;
  return Compact(j);
}

std::string ToJson(const AppForceParam& r) {
  nlohmann::ordered_json j;
  j["devId"] = r.devId;
  j["only"] = r.only;
  j["timing"] = r.timing;
  j["back"] = r.back;
  return Compact(j);
}

std::string ToJson(const ErrEvent& r) {
  nlohmann::ordered_json j;
  j["devId"] = r.devId;
  j["only"] = r.only;
  j["errId"] = r.errId;
  j["content"] = r.content;
  return Compact(j);
}

}  // namespace Vorn::StatisticRecords

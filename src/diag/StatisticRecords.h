#pragma once
// The usage reports as records with public fields, and their wire form: one compact JSON
// object whose members are the fields in declaration order.
#include <cstdint>
#include <string>

namespace Vorn::StatisticRecords {

struct AppStartParam {
  std::string devId;
  std::string devModel;
  std::string devName;
  int devType = 0;
  std::string cv;
  std::string sys;
  int sysSize = 0;
  std::string proType;
  int proCount = 0;
  std::string graphicsName;
  int graphicsTypeint = 0;
  int graphicsSize = 0;
  std::string only;
};

struct LoadingParam {
  std::string devId;
  std::string salt;
  int loadType = 0;
  int loadTime = 0;
  std::string only;
};

struct EventParam {
  std::string devId;
  std::string only;
  std::uint8_t eventId = 0;
};

struct AppForceParam {
  std::string devId;
  std::string only;
  std::uint8_t timing = 0;
  bool back = false;
};

struct ErrEvent {
  std::string devId;
  std::string only;
  std::uint8_t errId = 0;
  std::string content;
};

// Compact JSON: no white space, members in declaration order, strings escaped (a byte
// sequence that is not UTF-8 is replaced, never thrown on), numbers in decimal.
std::string ToJson(const AppStartParam& record);
std::string ToJson(const LoadingParam& record);
std::string ToJson(const EventParam& record);
std::string ToJson(const AppForceParam& record);
std::string ToJson(const ErrEvent& record);

}  // namespace Vorn::StatisticRecords

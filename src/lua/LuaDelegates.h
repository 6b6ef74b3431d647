#pragma once
// Host-side forms of the functions that pass between the host and Lua. Lua functions
// handed to the host become these; host functions of these kinds can be stored in Lua
// tables, where Lua calls them with one string.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vorn {

using LuaAction = std::function<void(const std::string&)>;                 // action taking a string
using LuaFunc = std::function<std::string(const std::string&)>;            // string -> string
// string -> bytes, or nullopt for none (nil in Lua), as a missing file gives
using LuaByteFunc = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

// A script loader: given a module name, the chunk's bytes or nullopt when it does not have
// the module. It may replace the name; the replacement becomes the chunk's name.
using CustomLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string& moduleName)>;

// A loader with an identity, so the same loader can be found again in the loader list.
// Copies share the identity. A loader made from a Lua function takes the function's
// identity, so handing the same Lua function to DelPath finds it.
class Loader {
 public:
  // What a loader tried for a module it did not find, for require's error: "no file
  // /app/Lua/main.lua". Optional; a loader without one is reported as having returned nil.
  using Describe = std::function<std::string(const std::string& moduleName)>;

  Loader() = default;
  explicit Loader(CustomLoader call, const void* identity = nullptr, Describe describe = {});

  explicit operator bool() const { return static_cast<bool>(call_); }
  std::optional<std::vector<std::uint8_t>> operator()(std::string& moduleName) const { return (*call_)(moduleName); }
  bool SameAs(const Loader& other) const { return identity_ == other.identity_; }
  const void* identity() const { return identity_; }
  std::string DescribeMiss(const std::string& moduleName) const {
    return describe_ ? describe_(moduleName) : std::string("returned nil");
  }

 private:
  std::shared_ptr<const CustomLoader> call_;
  const void* identity_ = nullptr;
  Describe describe_;
};

}  // namespace Vorn

#pragma once
// LuaBind::Error: a Lua error seen from C++. Every protected call into Lua turns the Lua
// error into this exception, carrying the Lua message unchanged; every bound function
// turns any C++ exception back into a Lua error with what() as its message.

#include <stdexcept>
#include <string>

namespace LuaBind {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace LuaBind

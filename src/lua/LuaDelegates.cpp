/*
 * Builds a Loader; without a given identity, the address of the shared callable serves, so copies
 * still match.
 */
#include "lua/LuaDelegates.h"

#include <utility>

namespace Vorn {

// call_ is declared before identity_, so it is already set when its address is taken.
Loader::Loader(CustomLoader call, const void* identity, Describe describe)
    : call_(call ? std::make_shared<const CustomLoader>(std::move(call)) : nullptr),
      identity_(identity ? identity : call_.get()),
      describe_(std::move(describe)) {}

}  // namespace Vorn

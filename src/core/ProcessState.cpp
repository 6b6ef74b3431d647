/*
 * Collects reset callbacks in one list, built on first use, and runs them newest first, finishing
 * with the bridge's ForgetClassName.
 */
#include "core/ProcessState.h"

#include <utility>
#include <vector>

#include "bridge/GameHelperBridge.h"

namespace Vorn {
namespace {

std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

}  // namespace

void RegisterProcessReset(std::function<void()> reset) { Resets().push_back(std::move(reset)); }

void ResetProcessStateForTests() {
  // Taking the list out first lets a callback register again without disturbing this loop.
  auto resets = std::exchange(Resets(), {});
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
  Exclude::GameHelperBridge::ForgetClassName();
}

}  // namespace Vorn

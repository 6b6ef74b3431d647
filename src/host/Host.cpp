#include "host/Host.h"

namespace Vorn::Host {

void Install() {}

}  // namespace Vorn::Host

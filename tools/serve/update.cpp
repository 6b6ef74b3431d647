#include "Routes.h"

namespace VornServe {

void AddUpdateRoutes(httplib::Server&, const Options&) {}

}  // namespace VornServe

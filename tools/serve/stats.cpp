#include "Routes.h"

namespace VornServe {

void AddStatsRoutes(httplib::Server&, const Options&) {}

}  // namespace VornServe

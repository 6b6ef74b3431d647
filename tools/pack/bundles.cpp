#include "Commands.h"

namespace VornPack {

void AddBundlesCommand(CLI::App& app) {
  app.add_subcommand("bundles", "not built yet");
}

}  // namespace VornPack

#include "Commands.h"

namespace VornPack {

void AddReleaseCommand(CLI::App& app) {
  app.add_subcommand("release", "not built yet");
}

}  // namespace VornPack

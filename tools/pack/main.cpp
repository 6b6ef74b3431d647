#include <cstdio>
#include <exception>

#include "Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"vorn-pack: builds hot-update releases (enciphered scripts, resources, version files) and bundles"};
  app.require_subcommand(1);
  VornPack::AddReleaseCommand(app);
  VornPack::AddBundlesCommand(app);
  VornPack::AddApkCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}

/*
 * Registers the sub-commands, lets CLI11 run the chosen one's callback inside parse, and turns
 * whatever is thrown into an exit code: 2 for a wrong command line, 1 for a failure during the
 * work.
 */
#include <cstdio>
#include <exception>

#include "Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"vorn-pack: builds hot-update releases (enciphered scripts, resources, version files) and bundles"};
  // Zero is allowed so that the check after parse can answer with the full help.
  app.require_subcommand(0, 1);
  VornPack::AddReleaseCommand(app);
  VornPack::AddBundlesCommand(app);
  VornPack::AddDiffCommand(app);
  VornPack::AddApkCommand(app);
  VornPack::AddKeygenCommand(app);
  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) {
      std::fprintf(stderr, "vorn-pack: a sub-command is needed\n%s", app.help().c_str());
      return 2;
    }
  } catch (const CLI::ParseError& e) {
    // Help exits 0; a bad command line exits 2 with CLI11's message.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  } catch (const VornPack::UsageError& e) {
    std::fprintf(stderr, "vorn-pack: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}

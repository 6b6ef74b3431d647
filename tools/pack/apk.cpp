// `vorn-pack apk APP OUT.apk`: writes an app folder as a package file; the layout is in
// apk_build.h and printed by --help.
#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "apk_build.h"

namespace VornPack {

void AddApkCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("apk", "Write an app folder as a package file (a zip archive) that vorn-player and "
                                        "libvorn play as it is");
  cmd->footer(Apk::kLayoutHelp);
  auto appDir = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("APP", *appDir, "The app folder, holding Data/")->required();
  cmd->add_option("OUT", *out, "The package file to write, e.g. game.apk")->required();
  cmd->callback([appDir, out] {
    const Apk::Written written = Apk::Build(*appDir, *out);
    std::printf("vorn-pack: wrote %s with %zu members (%zu stored uncompressed)\n", out->c_str(), written.members,
                written.stored);
  });
}

}  // namespace VornPack

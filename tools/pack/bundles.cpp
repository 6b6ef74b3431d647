// `vorn-pack bundles LAYOUT OUT_DIR`: builds bundles and the main bundle with their
// dependency manifest from a layout file; the format is described in bundles_build.cpp and
// printed by --help.
#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "bundles_build.h"

namespace VornPack {

void AddBundlesCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("bundles", "Build bundles and the main bundle (dependency manifest) from a layout file");
  cmd->footer(std::string(Bundles::kLayoutHelp));
  auto layout = std::make_shared<std::string>();
  auto outDir = std::make_shared<std::string>();
  cmd->add_option("LAYOUT", *layout, "Layout file (JSON), see below")->required();
  cmd->add_option("OUT_DIR", *outDir, "Folder the bundles are written to")->required();
  cmd->callback([layout, outDir] {
    auto written = Bundles::Build(*layout, *outDir);
    std::printf("vorn-pack: wrote %zu bundles and the main bundle %s\n", written.size() - 1,
                written.back().string().c_str());
  });
}

}  // namespace VornPack

// vorn-types: writes the Lua language-server annotations of the CS surface, taken from the
// registration the host makes in its Lua environment, into a folder (types/ in the repo).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "Annotations.h"
#include "host/Host.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

// Builds every annotation text in memory from the classes registered in the Lua environment, and
// only then touches the output folder: create it, drop stale .lua files, write the new ones. A
// folder that cannot be created or a file that cannot be written ends the run with 1, leaving
// files already written in place.
int main(int argc, char** argv) {
  CLI::App cli{
      "vorn-types: generates Lua language-server annotations (---@class, ---@field, ---@param, ---@return) for "
      "the whole CS surface from the host's own registration"};
  std::string out = "types";
  bool clean = true;
  cli.add_option("-o,--out", out, "output folder; its .lua files are replaced")->capture_default_str();
  // The leading ! makes the flag store false, so passing --keep turns clean off.
  cli.add_flag("!--keep", clean, "keep .lua files in the folder that this run does not write");
  CLI11_PARSE(cli, argc, argv);

  // Must run before DescribeClasses, which reads the registration made here.
  Vorn::Host::Install();
  const auto files = VornTypes::Generate(LuaBind::DescribeClasses(Vorn::LuaMgr::Inst().luaEnv()));

  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "vorn-types: cannot create output folder \"%s\": %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  if (clean) {
    // Not recursive: .lua files in subfolders stay.
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().extension() == ".lua" && !files.count(entry.path().filename().string()))
        fs::remove(entry.path(), ec);
  }
  for (const auto& [name, text] : files) {
    const fs::path path = fs::path(out) / name;
    // Binary mode keeps line endings as generated on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing brings out buffered write errors; a failed open also lands here, because the stream
    // is already in a failed state.
    if (!file.flush()) {
      std::fprintf(stderr, "vorn-types: cannot write \"%s\"\n", path.c_str());
      return 1;
    }
  }
  std::printf("vorn-types: wrote %zu files to %s\n", files.size(), out.c_str());
  return 0;
}

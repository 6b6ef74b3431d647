// vorn-types: writes the Lua language-server annotations of the CS surface, taken from the
// registration the host makes in its Lua environment, into a folder (types/ in the repo),
// and with --docs the member tables of the scripting guide (docs/scripting.md).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "Annotations.h"
#include "MemberTables.h"
#include "host/Host.h"
#include "lua/LuaMgr.h"
#include "luabind/LuaBind.h"

// Replaces the member tables of the guide at `path`; false (with a message) when it cannot.
bool RewriteGuide(const std::string& path, const std::string& tables) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vorn-types: cannot read the guide \"%s\"\n", path.c_str());
    return false;
  }
  const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string updated;
  try {
    updated = VornTypes::ReplaceMemberTables(guide, tables);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "vorn-types: the guide \"%s\" has %s (expected both marker lines around its member tables)\n",
                 path.c_str(), e.what());
    return false;
  }
  if (updated == guide) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << updated;
  if (!out.flush()) {
    std::fprintf(stderr, "vorn-types: cannot write the guide \"%s\"\n", path.c_str());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  CLI::App cli{
      "vorn-types: generates Lua language-server annotations (---@class, ---@field, ---@param, ---@return) for "
      "the whole CS surface from the host's own registration"};
  std::string out = "types";
  bool clean = true;
  cli.add_option("-o,--out", out, "output folder; its .lua files are replaced")->capture_default_str();
  cli.add_flag("!--keep", clean, "keep .lua files in the folder that this run does not write");
  std::string docs;
  cli.add_option("--docs", docs,
                 "a scripting guide (docs/scripting.md) whose member tables, between its two vorn-types marker "
                 "lines, are rewritten in place");
  CLI11_PARSE(cli, argc, argv);

  Vorn::Host::Install();
  const auto classes = LuaBind::DescribeClasses(Vorn::LuaMgr::Inst().luaEnv());
  const auto files = VornTypes::Generate(classes);
  if (!docs.empty() && !RewriteGuide(docs, VornTypes::MemberTables(classes))) return 1;

  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "vorn-types: cannot create output folder \"%s\": %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  if (clean) {
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().extension() == ".lua" && !files.count(entry.path().filename().string()))
        fs::remove(entry.path(), ec);
  }
  for (const auto& [name, text] : files) {
    const fs::path path = fs::path(out) / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "vorn-types: cannot write \"%s\"\n", path.c_str());
      return 1;
    }
  }
  std::printf("vorn-types: wrote %zu files to %s\n", files.size(), out.c_str());
  return 0;
}

// The annotation generator on a small registered surface: what a language server is told
// about class tables, objects, overloads, out parameters and types it cannot name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Annotations.h"
#include "luabind/LuaBind.h"

namespace {

TEST(Annotations, RegistryTypesBecomeLanguageServerTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"integer", "integer"},
      {"Vorn.AudioManager?", "Vorn.AudioManager?"},
      {"Vorn::Exclude::GameHelper", "userdata"},
      {"Vorn::Singleton<Vorn::AudioManager>?", "userdata?"},
      {"fun()", "fun()"},
      {"fun(string)", "fun(p1: string)"},
      {"fun(integer, Vorn::Thing<std::map<int, int>>): boolean", "fun(p1: integer, p2: userdata): boolean"},
      {"fun(fun(string), table<string, integer>)", "fun(p1: fun(p1: string), p2: table<string, integer>)"},
      {"string[]", "string[]"},
      {"fun(name: string): string?, string?", "fun(name: string): string?, string?"},
  };
  for (const auto& [registry, annotation] : cases) EXPECT_EQ(VornTypes::AnnotationType(registry), annotation) << registry;
}

struct Key {};
struct Manager {
  static int Count(int a) { return a; }
  static int CountFrom(int a, int b) { return a + b; }
  bool Find(const std::string& name, std::string& path) { return !name.empty(); }
  std::function<void(std::string)> done;
  int level = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Annotations, ClassTablesObjectsOverloadsAndOutParameters) {
  LuaBind::State L;
  LuaBind::Class<Key>(L, "Demo.Key");
  LuaBind::Class<Manager>(L, "Demo.Manager")
      .Constructor()
      .Static("Count", &Manager::Count, {"a"})
      .Static("Count", &Manager::CountFrom, {"a", "b"})
      .Method("Find", &Manager::Find, {"name"})
      .Field("done", &Manager::done)
      .ReadOnly("level", &Manager::level)
      .Constant("Name", "demo");
  const auto files = VornTypes::Generate(LuaBind::DescribeClasses(L));
  ASSERT_EQ(files.size(), 2u);
  const std::string& root = files.at("CS.lua");
  EXPECT_TRUE(Has(root, "---@class CS\n---@field Demo CS.Demo\n")) << root;
  EXPECT_TRUE(Has(root, "---@class CS.Demo\n---@field Key CS.Demo.Key\n---@field Manager CS.Demo.Manager\n")) << root;

  const std::string& demo = files.at("Demo.lua");
  EXPECT_TRUE(Has(demo, "---@class CS.Demo.Manager\n---@overload fun(): Demo.Manager\n---@field Name string constant\n"))
      << demo;
  EXPECT_TRUE(Has(demo,
                  "---@param a integer\n---@return integer\n---@overload fun(a: integer, b: integer): integer\n"
                  "function CS_Demo_Manager.Count(a) end\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "---@class Demo.Manager\n---@field done fun(p1: string) read/write\n"
                        "---@field level integer read-only\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "---@param name string\n---@return boolean\n---@return string\n"
                        "function Demo_Manager:Find(name) end\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "\n---@class Demo.Key\n")) << demo;  // an opaque type scripts hold
  EXPECT_EQ(VornTypes::Generate(LuaBind::DescribeClasses(L)), files);  // the same text every time
}

}  // namespace

// The annotation generator on a small registered surface: what a language server is told
// about class tables, objects, overloads, out parameters and types it cannot name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "Annotations.h"
#include "MemberTables.h"
#include "luabind/LuaBind.h"

namespace {

// A C++ name with "::" in it cannot be looked up by a language server, so it becomes userdata, and
// a trailing "?" survives the change. Callback parameters without a name get p1, p2 and so on, and
// the count starts again inside a nested function type: the inner fun(string) also begins at p1.
// Names that are already there stay.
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
// Only the signatures matter here, since nothing calls these functions. Count and CountFrom have
// different C++ names so that taking their addresses is unambiguous, yet both are registered as
// "Count" to form an overload.
struct Manager {
  static int Count(int a) { return a; }
  static int CountFrom(int a, int b) { return a + b; }
  // The non-const reference makes path an out parameter: the registration names only "name", and
  // path has to turn up as a second return value.
  bool Find(const std::string& name, std::string& path) { return !name.empty(); }
  std::function<void(std::string)> done;
  int level = 0;
};

// A plain substring search, so the expected texts run over several lines with their line ends to
// pin the order of neighbouring lines as well.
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
  // One entry is the CS root, the other is for the Demo namespace, which both classes share.
  ASSERT_EQ(files.size(), 2u);
  const std::string& root = files.at("CS.lua");
  EXPECT_TRUE(Has(root, "---@class CS\n---@field Demo CS.Demo\n")) << root;
  EXPECT_TRUE(Has(root, "---@class CS.Demo\n---@field Key CS.Demo.Key\n---@field Manager CS.Demo.Manager\n")) << root;

  const std::string& demo = files.at("Demo.lua");
  // The class table (CS.Demo.Manager) and its objects (Demo.Manager) are separate types. The
  // constructor appears as a call overload on the table that returns the object type, and the
  // constant is a field of the table.
  EXPECT_TRUE(Has(demo, "---@class CS.Demo.Manager\n---@overload fun(): Demo.Manager\n---@field Name string constant\n"))
      << demo;
  // The first registration under a name gives the function line and its parameters; the second
  // becomes an @overload above it.
  EXPECT_TRUE(Has(demo,
                  "---@param a integer\n---@return integer\n---@overload fun(a: integer, b: integer): integer\n"
                  "function CS_Demo_Manager.Count(a) end\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "---@class Demo.Manager\n---@field done fun(p1: string)|nil read/write\n"
                        "---@field level integer read-only\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "---@param name string\n---@return boolean\n---@return string\n"
                        "function Demo_Manager:Find(name) end\n"))
      << demo;
  EXPECT_TRUE(Has(demo, "\n---@class Demo.Key\n")) << demo;  // an opaque type scripts hold
  EXPECT_EQ(VornTypes::Generate(LuaBind::DescribeClasses(L)), files);  // the same text every time
}

struct Worker {
  // A pointer result would be annotated as possibly nil, which is what the NoteNeverNil call below
  // takes away.
  static Worker* Inst() { static Worker w; return &w; }
  void Start(std::function<void(bool)> finishCall) {}
  std::function<void(int, std::string)> progress;
  std::function<std::string(int)> label;
};

// What the C++ types cannot say comes from notes on the registration: callback parameter
// names on fields and on method parameters, members that never give nil, and a callback
// field reads as possibly nil. Notes that do not fit the registration are errors.
TEST(Annotations, RegistryNotesNameCallbackParametersAndDropNil) {
  LuaBind::State L;
  LuaBind::Class<Worker>(L, "Demo.Worker")
      .StaticProperty("Inst", &Worker::Inst)
      .Method("Start", &Worker::Start, {"finishCall"})
      .Field("progress", &Worker::progress)
      .Field("label", &Worker::label);
  // Notes come after the registration because they are checked against the members it holds.
  LuaBind::NoteNeverNil(L, "Demo.Worker", "Inst");
  LuaBind::NoteCallbackParams(L, "Demo.Worker", "progress", {"percent", "text"});
  LuaBind::NoteCallbackParams(L, "Demo.Worker", "label", {"index"});
  // A callback passed to a method is addressed as member, dot, parameter name, using the name
  // given at registration.
  LuaBind::NoteCallbackParams(L, "Demo.Worker", "Start.finishCall", {"done"});
  const std::string demo = VornTypes::Generate(LuaBind::DescribeClasses(L)).at("Demo.lua");
  EXPECT_TRUE(Has(demo, "---@field Inst Demo.Worker read-only\n")) << demo;
  EXPECT_TRUE(Has(demo, "---@field progress fun(percent: integer, text: string)|nil read/write\n")) << demo;
  // The parentheses keep "|nil" on the whole field. Without them it would read as part of the
  // return type, string|nil. The progress callback returns nothing, so it needs none.
  EXPECT_TRUE(Has(demo, "---@field label (fun(index: integer): string)|nil read/write\n")) << demo;
  EXPECT_TRUE(Has(demo, "---@param finishCall fun(done: boolean)\n")) << demo;

  struct Bad {
    const char* member;
    std::vector<std::string> names;
    const char* says;
  };
  // One case for each way a note can fail to fit: progress takes an int and a string but gets one
  // name, Start's parameter is called finishCall, Inst is an object, and the last member does not
  // exist, which is an error even with an empty name list.
  for (const Bad& bad : {Bad{"progress", {"one"}, "takes 2 parameters, 1 names given"},
                         Bad{"Start.callback", {"x"}, "no parameter named callback"},
                         Bad{"Inst", {"x"}, "not a function"}, Bad{"nothing", {}, "has no member nothing"}}) {
    // Caught by hand because the message is checked too, and ADD_FAILURE lets the remaining cases
    // run.
    try {
      LuaBind::NoteCallbackParams(L, "Demo.Worker", bad.member, bad.names);
      ADD_FAILURE() << bad.member << ": no error";
    } catch (const LuaBind::Error& e) {
      EXPECT_TRUE(Has(e.what(), bad.says)) << bad.member << ": " << e.what();
    }
  }
  EXPECT_THROW(LuaBind::NoteNeverNil(L, "Demo.Nobody", "Inst"), LuaBind::Error);
}

// Registered without members, which gives the guide its "No members" section.
struct Part {
  virtual ~Part() = default;
};
struct Wheel : Part {
  int size = 16;
};
struct Cart {
  std::shared_ptr<Part> Add(std::string_view type) { return type == "Demo.Wheel" ? std::make_shared<Wheel>() : nullptr; }
  int speed = 3;
};

// A description given in the registration reaches the annotations (a comment line before a
// function, after the access of a field) and the guide's member tables; a method whose
// parameter names the class of its result is a generic with one overload per class table
// that fits. The tables replace what stands between the guide's markers, and a guide
// without them is refused.
TEST(Annotations, DescriptionsAndTypedResultsReachAnnotationsAndTheGuide) {
  LuaBind::State L;
  LuaBind::Class<Part>(L, "Demo.Part");
  // Base<Part>() is what makes Wheel a possible result of Cart's Add. Doc describes the member
  // registered just before it.
  LuaBind::Class<Wheel>(L, "Demo.Wheel").Base<Part>().Field("size", &Wheel::size).Doc("the wheel's size in inches");
  LuaBind::Class<Cart>(L, "Demo.Cart")
      .Method("Add", &Cart::Add, {"typeName"})
      .Doc("adds a part | of the type named")
      .ReadOnly("speed", &Cart::speed)
      .Doc("how fast it goes");
  LuaBind::NoteTypeParam(L, "Demo.Cart", "Add", "typeName");
  const auto classes = LuaBind::DescribeClasses(L);
  const std::string demo = VornTypes::Generate(classes).at("Demo.lua");
  EXPECT_TRUE(Has(demo, "---@field speed integer read-only: how fast it goes\n")) << demo;
  // Part and Wheel each get an overload because they fit the declared result; Cart is registered
  // too but does not derive from Part, so it gets none. The backticks around T let the language
  // server take the type from the string passed.
  EXPECT_TRUE(Has(demo,
                  "---adds a part | of the type named\n---@generic T: Demo.Part\n---@param typeName `T`\n"
                  "---@return T?\n---@overload fun(self: Demo.Cart, typeName: CS.Demo.Part): Demo.Part?\n"
                  "---@overload fun(self: Demo.Cart, typeName: CS.Demo.Wheel): Demo.Wheel?\n"
                  "function Demo_Cart:Add(typeName) end\n"))
      << demo;

  const std::string tables = VornTypes::MemberTables(classes);
  // The "|" in the description is escaped here, where it would otherwise end the table cell, but
  // stays bare in the annotations.
  EXPECT_TRUE(Has(tables, "### `CS.Demo.Cart`\n\n| member | kind | type | what it does |\n|---|---|---|---|\n"
                          "| `Add` | method | `(typeName: string) -> Demo.Part?` | adds a part \\| of the type named |\n"
                          "| `speed` | read-only | `integer` | how fast it goes |\n"))
      << tables;
  EXPECT_TRUE(Has(tables, "### `CS.Demo.Part`\n\nNo members")) << tables;

  // Text stands on both sides of the markers to show that only what lies between them is replaced.
  const std::string guide = std::string("# Guide\n") + VornTypes::kTablesBegin + "\nold tables\n" +
                            VornTypes::kTablesEnd + "\nafter\n";
  const std::string updated = VornTypes::ReplaceMemberTables(guide, tables);
  EXPECT_EQ(updated, std::string("# Guide\n") + VornTypes::kTablesBegin + "\n" + tables + "\n" + VornTypes::kTablesEnd +
                         "\nafter\n");
  // The markers themselves must survive a replacement, so a second run finds them and changes
  // nothing.
  EXPECT_EQ(VornTypes::ReplaceMemberTables(updated, tables), updated);
  EXPECT_THROW(VornTypes::ReplaceMemberTables("# no markers\n", tables), std::runtime_error);

  // A description belongs to a member and is one line.
  LuaBind::Class<Key> key(L, "Demo.Key");
  EXPECT_THROW(key.Doc("before any member"), LuaBind::Error);
  LuaBind::Class<Cart> cart(L, "Demo.Cart");
  // This gives Doc a member to describe, so the error that follows comes from the line break and
  // not from a missing member.
  cart.ReadOnly("weight", &Cart::speed);
  EXPECT_THROW(cart.Doc("two\nlines"), LuaBind::Error);
  // The parameter was registered as typeName, so "kind" matches nothing.
  EXPECT_THROW(LuaBind::NoteTypeParam(L, "Demo.Cart", "Add", "kind"), LuaBind::Error);
}

}  // namespace

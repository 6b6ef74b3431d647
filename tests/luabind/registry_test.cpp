// The registry of bound classes and members, as the annotation generator reads it.

#include <algorithm>
#include <functional>
#include <string>

#include "LuaTest.h"

namespace {

// These tests bind two small classes to a Lua state and read them back as plain descriptions. Base
// and Manager supply the shapes to describe: a static accessor, a field, a callback, an out
// parameter and two static functions that share one Lua name. Each test registers first, then
// calls DescribeClass or DescribeClasses and compares names, kinds, types and signature text. The
// last test also counts how often deferred notes run, through a counter at namespace scope.
struct Base {
  static Base* Inst() {
    static Base b;
    return &b;
  }
  int root = 0;
};
struct Manager : Base {
  // The non-const reference is an output, so Lua sees it as a second result after the boolean and
  // not as a parameter.
  bool LuaPath(const std::string& filePath, std::string& path) { return false; }
  std::function<void(std::string)> call;
  static int Md5(const std::string&) { return 0; }
  static int Md5Charset(const std::string&, const std::string&) { return 0; }
};

// Returns the first member with that name, or null. The pointer goes into c.members, so the
// description must outlive it unchanged.
const LuaBind::MemberDesc* Find(const LuaBind::ClassDesc& c, const std::string& name) {
  auto it = std::find_if(c.members.begin(), c.members.end(), [&](const auto& m) { return m.name == name; });
  return it == c.members.end() ? nullptr : &*it;
}

TEST(LuaBindRegistry, DescribesClassesMembersAndSignatures) {
  LuaBind::State L;
  LuaBind::Class<Base>(L).StaticProperty("Inst", &Base::Inst).ReadOnly("root", &Base::root);
  LuaBind::Class<Manager>(L, "Vorn.Manager")
      .Base<Base>()
      .Constructor()
      .Method("LuaPath", &Manager::LuaPath, {"filePath"})
      .Field("call", &Manager::call)
      .Static("Md5", LuaBind::Overloads(&Manager::Md5, &Manager::Md5Charset))
      .Constant("Revision", "revision");

  std::optional<LuaBind::ClassDesc> c = LuaBind::DescribeClass(L, "Vorn.Manager");
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->hasConstructor);
  ASSERT_EQ(c->bases.size(), 1u);

  const LuaBind::MemberDesc* path = Find(*c, "LuaPath");
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->isStatic);
  EXPECT_EQ(path->kind, LuaBind::MemberKind::Method);
  ASSERT_EQ(path->overloads.size(), 1u);
  EXPECT_EQ(path->overloads[0].ToString(), "(filePath: string) -> boolean, string");

  const LuaBind::MemberDesc* call = Find(*c, "call");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, LuaBind::MemberKind::Field);
  EXPECT_TRUE(call->writable);
  EXPECT_EQ(call->type, "fun(string)");

  const LuaBind::MemberDesc* md5 = Find(*c, "Md5");
  ASSERT_TRUE(md5);
  EXPECT_TRUE(md5->isStatic);
  ASSERT_EQ(md5->overloads.size(), 2u);
  // Overloads keep the order they were passed in, so index 1 is Md5Charset. No parameter names
  // were given, so the text has types alone.
  EXPECT_EQ(md5->overloads[1].ToString(), "(string, string) -> integer");

  const LuaBind::MemberDesc* rev = Find(*c, "Revision");
  ASSERT_TRUE(rev);
  EXPECT_EQ(rev->kind, LuaBind::MemberKind::Constant);
  EXPECT_EQ(rev->type, "string");

  const LuaBind::MemberDesc* inst = Find(*c, "Inst");  // inherited
  ASSERT_TRUE(inst);
  EXPECT_TRUE(inst->isStatic);
  EXPECT_EQ(inst->kind, LuaBind::MemberKind::Property);
  EXPECT_FALSE(inst->writable);
  // An inherited member is listed with the derived class but still names the base that declared
  // it.
  EXPECT_EQ(inst->declaredIn, c->bases[0]);
  const LuaBind::MemberDesc* root = Find(*c, "root");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->isStatic);
  EXPECT_FALSE(root->writable);

  const std::vector<LuaBind::ClassDesc> all = LuaBind::DescribeClasses(L);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_FALSE(LuaBind::DescribeClass(L, "Vorn.Nothing").has_value());
}

// Names and descriptions of many members, short and long, read back as they were given.
TEST(LuaBindRegistry, KeepsEveryMemberNameAndDescription) {
  LuaBind::State L;
  LuaBind::Class<Manager> cls(L, "Vorn.Manager");
  // The suffix is (i % 7) * 5 characters, 0 to 30. For 123 that is 4 * 5 = 20, giving a
  // 30-character name.
  auto nameOf = [](int i) { return "member_" + std::to_string(i) + std::string(i % 7 * 5, 'n'); };
  // Every fifth text is long: 195 gets 1695 letters, while 199 gets 597.
  auto textOf = [](int i) { return "does " + std::to_string(i) + std::string(i % 5 == 0 ? 1500 + i : i * 3, 't'); };
  for (int i = 0; i < 200; ++i) cls.Static(nameOf(i), &Manager::Md5).Doc(textOf(i));
  const std::optional<LuaBind::ClassDesc> c = LuaBind::DescribeClass(L, "Vorn.Manager");
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->members.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(c->members[i].name, nameOf(i));
    EXPECT_EQ(c->members[i].description, textOf(i)) << i;
  }
  ASSERT_EQ(LuaBind::RunChunk(L, "return CS.Vorn.Manager." + nameOf(123) + "('x')", "=test", 0, 1), 1);
  EXPECT_EQ(LuaBind::Get<int>(L, -1), 0);
  lua_pop(L, 1);
}

// Notes put off until the registry is described are made once, before the first description,
// and a bad one fails that description.
int notesRun = 0;

TEST(LuaBindRegistry, NotesPutOffRunOnceBeforeTheFirstDescription) {
  for (const bool bad : {false, true}) {
    LuaBind::State L;
    LuaBind::Class<Manager>(L, "Vorn.Manager").Field("call", &Manager::call);
    // The counter outlives each pass's state, so it starts again from zero here.
    notesRun = 0;
    // The plus turns the lambda into a plain function pointer, which works only without captures;
    // hence the counter outside the test.
    LuaBind::NoteBeforeDescribing(L, +[](lua_State* S) {
      ++notesRun;
      LuaBind::NoteCallbackParams(S, "Vorn.Manager", "call", {"text"});
    });
    // No member is called "nothing", so this note fails. It is added second, so the good note has
    // already run once when the error comes.
    if (bad) LuaBind::NoteBeforeDescribing(L, +[](lua_State* S) { LuaBind::NoteNeverNil(S, "Vorn.Manager", "nothing"); });
    EXPECT_EQ(notesRun, 0);
    if (bad) {
      EXPECT_THROW(LuaBind::DescribeClasses(L), LuaBind::Error);
      EXPECT_EQ(notesRun, 1);
      continue;
    }
    std::optional<LuaBind::ClassDesc> c = LuaBind::DescribeClass(L, "Vorn.Manager");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(Find(*c, "call")->type, "fun(text: string)");
    EXPECT_EQ(LuaBind::DescribeClasses(L).at(0).members.at(0).type, "fun(text: string)");
    // Two descriptions were made above, yet the note ran once.
    EXPECT_EQ(notesRun, 1);
  }
}

}  // namespace

// Class tables under CS: static and instance members, access, constructors, nesting,
// inheritance, overloads and out parameters.

#include <memory>
#include <optional>
#include <string>

#include "LuaTest.h"

namespace {

// A bound type that counts its own instances, so tests can tell whether Lua releases the objects
// it owns. Its members cover the kinds of binding: fields, constants, accessors, an out parameter
// and statics.
struct Counter {
  static inline int alive = 0;
  Counter() { ++alive; }
  // Copies must be counted as well, since an object returned by value may be copied on its way
  // into Lua. Without this the destructor would take off more than was added.
  Counter(const Counter&) { ++alive; }
  ~Counter() { --alive; }

  int value = 0;
  bool flag = false;
  const std::string label = "counter";
  int Add(int d) { return value += d; }
  int Get() const { return value; }
  void Set(int v) { value = v; }
  // On a miss `out` is left untouched, so what the caller sees then is whatever it was initialised
  // with.
  bool Lookup(const std::string& key, std::string& out) const {
    if (key != "a") return false;
    out = "A";
    return true;
  }
  static inline int limit = 10;
  static inline std::string mode = "fast";
};

// Registered without a constructor, to test static-only classes and the error for trying to create
// one.
struct Tools {};

// Connect and ConnectIp are bound under one script name and are told apart by their number of
// arguments. The Counter comes first as an ordinary argument, not as self.
std::string Connect(Counter& c, const std::string& address) { return "address " + address; }
std::string ConnectIp(Counter& c, const std::string& ip, int port) { return ip + ":" + std::to_string(port); }

class ClassTest : public LuaTest {
 protected:
  // The statics outlive a test while the Lua state does not, so they are reset before the class is
  // registered in the new state.
  void SetUp() override {
    Counter::limit = 10;
    Counter::mode = "fast";
    LuaBind::Class<Counter>(L, "Vorn.Counter")
        .Constructor()
        .Method("Add", &Counter::Add)
        .Method("Lookup", &Counter::Lookup)
        .Method("Twice", [](Counter& c) { return c.value * 2; })
        .Property("Value", &Counter::Get, &Counter::Set)
        .Property("Doubled", [](const Counter& c) { return c.value * 2; })
        .Field("flag", &Counter::flag)
        .ReadOnly("label", &Counter::label)
        .StaticField("limit", &Counter::limit)
        .StaticReadOnly("mode", &Counter::mode)
        .StaticProperty("Alive", [] { return Counter::alive; })
        .Constant("Revision", "revision")
        .Constant("Max", 99)
        .Static("Connect", LuaBind::Overloads(&Connect, &ConnectIp))
        .Static("Make", []() { return Counter(); });
    // Hex adds 1 to its argument, so Hex(1) is 2 in the test below.
    LuaBind::Class<Tools>(L, "Vorn.Tools").Static("Hex", [](int v) { return v + 1; });
  }
};

TEST_F(ClassTest, StaticMembersLiveOnTheClassTable) {
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Counter.Revision"), "revision");
  EXPECT_EQ(Run<int>("return CS.Vorn.Counter.Max"), 99);
  EXPECT_EQ(Run<int>("return CS.Vorn.Tools.Hex(1)"), 2);
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Counter.mode"), "fast");
  // The assignment reaches the C++ variable itself, as both reads below confirm.
  Do("CS.Vorn.Counter.limit = 25");
  EXPECT_EQ(Counter::limit, 25);
  EXPECT_EQ(Run<int>("return CS.Vorn.Counter.limit"), 25);
  // Reading an unknown member gives nil, while writing one is an error, as the next tests show.
  EXPECT_TRUE(Run<bool>("return CS.Vorn.Counter.Nothing == nil"));
}

TEST_F(ClassTest, InstanceMembersLiveOnObjects) {
  // The value goes from 0 to 5 through the method and to 6 through the property, which makes both
  // doubled forms 12.
  Do("c = CS.Vorn.Counter() c:Add(5) c.Value = c.Value + 1 c.flag = true");
  EXPECT_EQ(Run<int>("return c.Value"), 6);
  EXPECT_EQ(Run<int>("return c.Doubled"), 12);
  EXPECT_EQ(Run<int>("return c:Twice()"), 12);
  EXPECT_TRUE(Run<bool>("return c.flag"));
  EXPECT_EQ(Run<std::string>("return c.label"), "counter");
  EXPECT_TRUE(Run<bool>("return c.nothing == nil"));
  // Instance members are not visible on the class table, nor static ones on an object.
  EXPECT_TRUE(Run<bool>("return CS.Vorn.Counter.Add == nil and c.Revision == nil"));  // no mixing of sides
}

TEST_F(ClassTest, WritingReadOnlyOrUnknownMembersFailsNamingClassAndMember) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The first four cases write through an object and the next four through the class table, which
  // says \"static member\" for an unknown name. The last two do reach a writable member but bring
  // a value of the wrong type, so the message adds what was expected.
  const Case cases[] = {
      {"CS.Vorn.Counter().label = 'x'", "Vorn.Counter.label is read-only"},
      {"CS.Vorn.Counter().Doubled = 1", "Vorn.Counter.Doubled is read-only"},
      {"CS.Vorn.Counter().Add = 1", "Vorn.Counter.Add is read-only"},
      {"CS.Vorn.Counter().bogus = 1", "Vorn.Counter has no member 'bogus'"},
      {"CS.Vorn.Counter.mode = 'slow'", "Vorn.Counter.mode is read-only"},
      {"CS.Vorn.Counter.Revision = 'x'", "Vorn.Counter.Revision is read-only"},
      {"CS.Vorn.Counter.Alive = 3", "Vorn.Counter.Alive is read-only"},
      {"CS.Vorn.Counter.bogus = 1", "Vorn.Counter has no static member 'bogus'"},
      {"CS.Vorn.Counter().flag = 'yes'", "Vorn.Counter.flag: value: expected boolean, got string"},
      {"CS.Vorn.Counter.limit = nil", "Vorn.Counter.limit: value: expected integer, got nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.code), c.message) << c.code;
  // A refused write must leave the C++ value as it was.
  EXPECT_EQ(Counter::mode, "fast");
  EXPECT_EQ(Counter::limit, 10);
}

TEST_F(ClassTest, ConstructorErrors) {
  EXPECT_EQ(Fails("CS.Vorn.Tools()"), "Vorn.Tools does not have a constructor!");
  EXPECT_EQ(Fails("CS.Vorn.Counter(1)"), "invalid arguments to Vorn.Counter constructor!");
  // An explicit nil counts as an argument, so this does not match the constructor without
  // parameters.
  EXPECT_EQ(Fails("CS.Vorn.Counter(nil)"), "invalid arguments to Vorn.Counter constructor!");
}

TEST_F(ClassTest, ScriptOwnedObjectsAreReleasedByTheCollector) {
  // Counted as a baseline, so the test does not depend on instances made elsewhere.
  const int before = Counter::alive;
  // One object comes from the constructor and one is returned by value from Make; Lua owns both.
  // Temporaries made on the way must be gone again for the count to rise by exactly 2.
  Do("local a, b = CS.Vorn.Counter(), CS.Vorn.Counter.Make()");
  EXPECT_EQ(Run<int>("return CS.Vorn.Counter.Alive"), before + 2);
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  // The locals ended with their chunk, so the collector must have destroyed both C++ objects.
  EXPECT_EQ(Counter::alive, before);
}

TEST_F(ClassTest, OutParametersComeBackAfterTheResult) {
  Do("c = CS.Vorn.Counter()");
  EXPECT_TRUE(Run<bool>("local ok, v = c:Lookup('a') return ok == true and v == 'A'"));
  // A miss leaves the out string as it was created, empty, and it is still returned as the second
  // value.
  EXPECT_TRUE(Run<bool>("local ok, v = c:Lookup('b') return ok == false and v == ''"));
  EXPECT_EQ(Run<int>("return select('#', c:Lookup('a'))"), 2);
  // Neither self nor the out parameter counts as an argument, so Lookup takes one.
  EXPECT_EQ(Fails("c:Lookup('a', 'extra')"), "Vorn.Counter.Lookup: expected at most 1 argument, got 2");
}

TEST_F(ClassTest, OverloadsChosenByCountAndTypes) {
  Do("c = CS.Vorn.Counter()");
  // Two arguments select Connect, three select ConnectIp.
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Counter.Connect(c, 'host:1')"), "address host:1");
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Counter.Connect(c, '10.0.0.1', 80)"), "10.0.0.1:80");
  // One overload takes two arguments, so the message can name the exact argument and type it
  // wanted.
  EXPECT_EQ(Fails("CS.Vorn.Counter.Connect(c, nil)"), "Vorn.Counter.Connect: argument 2: expected string, got nil");
  EXPECT_EQ(Fails("CS.Vorn.Counter.Connect(c, 'ip', 'port')"),
            "Vorn.Counter.Connect: argument 3: expected integer, got string");
  EXPECT_EQ(Fails("CS.Vorn.Counter.Connect('c', 'x')"),
            "Vorn.Counter.Connect: argument 1: expected Vorn.Counter, got string");
  // The limit quoted is that of the longest overload.
  EXPECT_EQ(Fails("CS.Vorn.Counter.Connect(c, 'a', 1, 2)"),
            "Vorn.Counter.Connect: expected at most 3 arguments, got 4");
}

TEST_F(ClassTest, OverloadsOfTheSameCountDifferByType) {
  struct Key {
    int id = 7;
  };
  // Registering the type gives it the name used in error messages. It has no constructor, so
  // scripts obtain a key from NewKey.
  LuaBind::Class<Key>(L, "Zephal.Interpreter.InterKey");
  // The second Encrypt joins the first as an overload and does not replace it.
  LuaBind::Class<Tools>(L, "Vorn.Tools")
      .Static("Encrypt", [](const std::string& in, const Key& k) { return in + "/key" + std::to_string(k.id); })
      .Static("Encrypt", [](const std::string& in, const std::string& k) { return in + "/text " + k; })
      .Static("NewKey", []() { return Key(); });
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Tools.Encrypt('x', CS.Vorn.Tools.NewKey())"), "x/key7");
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Tools.Encrypt('x', 'k')"), "x/text k");
  // Both overloads take two arguments, so the count cannot settle it and the message lists each
  // type accepted in that place.
  EXPECT_EQ(Fails("CS.Vorn.Tools.Encrypt('x', 5)"),
            "Vorn.Tools.Encrypt: argument 2: expected Zephal.Interpreter.InterKey or string, got integer 5");
}

TEST_F(ClassTest, MethodsNeedTheirObject) {
  // With '.' in place of ':' the 5 lands where the object belongs, hence the hint in the message.
  EXPECT_EQ(Fails("local c = CS.Vorn.Counter() c.Add(5)"),
            "Vorn.Counter.Add: self: expected Vorn.Counter, got integer 5 (call it with ':')");
  // The class table is not an instance of its class, so it is refused as a plain table.
  EXPECT_EQ(Fails("local c = CS.Vorn.Counter() c.Add(CS.Vorn.Tools, 1)"),
            "Vorn.Counter.Add: self: expected Vorn.Counter, got table (call it with ':')");
}

// A class whose objects have only methods, then the same kind of class once a property comes:
// members, unknown names, assignments and the object check behave the same either way.
TEST_F(ClassTest, ObjectsWithOnlyMethodsBehaveLikeAnyOther) {
  struct Pad {
    int hits = 0;
    int Hit(int n, std::optional<int> extra) { return hits += n + extra.value_or(0); }
  };
  // Lua receives just the address, and the fixture's state outlives the test body; a static keeps
  // the object in existence that long.
  static Pad pad;
  LuaBind::Class<Pad>(L, "Vorn.Pad").Method("Hit", &Pad::Hit);
  LuaBind::SetGlobal(L, "pad", &pad);
  // A valid object of another class, needed to show that self is checked by type and not merely
  // for being a host object.
  LuaBind::SetGlobal(L, "other", std::make_shared<Counter>());
  // Run once per stage with the same expectations. `hits` is reset first because Hit accumulates:
  // 2, then 2 + 2 + 3 = 7.
  const auto check = [&](const char* stage) {
    pad.hits = 0;
    EXPECT_EQ(Run<int>("return pad:Hit(2)"), 2) << stage;  // a missing trailing argument is nil
    EXPECT_EQ(Run<int>("return pad:Hit(2, 3)"), 7) << stage;
    // Reading a method twice must give the same function value.
    EXPECT_TRUE(Run<bool>("return pad.nothing == nil and pad.Hit == pad.Hit")) << stage;
    EXPECT_EQ(Fails("pad.Hit = 1"), "Vorn.Pad.Hit is read-only") << stage;
    EXPECT_EQ(Fails("pad.bogus = 1"), "Vorn.Pad has no member 'bogus'") << stage;
    EXPECT_EQ(Fails("pad:Hit(1, 2, 3)"), "Vorn.Pad.Hit: expected at most 2 arguments, got 3") << stage;
    EXPECT_EQ(Fails("pad.Hit(other, 1)"), "Vorn.Pad.Hit: self: expected Vorn.Pad, got Vorn.Counter (call it with ':')")
        << stage;
    EXPECT_EQ(Fails("pad:Hit('x')"), "Vorn.Pad.Hit: argument 1: expected integer, got string") << stage;
  };
  check("methods only");
  // The property is added after `pad` was handed to Lua, and that existing value has to pick up
  // the change.
  LuaBind::Class<Pad>(L, "Vorn.Pad").ReadOnly("hits", &Pad::hits);
  check("with a property");
  pad.hits = 0;
  EXPECT_EQ(Run<int>("pad:Hit(4) return pad.hits"), 4);
}

TEST_F(ClassTest, NestedClassesFollowTheirDeclaringClass) {
  struct Unit {
    bool isLoop = false;
  };
  struct Manager {};
  // The nested class first: its declaring class adopts the table made for the path.
  LuaBind::Class<Unit>(L, "Vorn.AudioManager.AudioUnit").Field("isLoop", &Unit::isLoop).Constructor();
  // Registering the outer class must keep the AudioUnit entry that is already in its table.
  LuaBind::Class<Manager>(L, "Vorn.AudioManager").Constant("Kind", "audio");
  EXPECT_EQ(Run<std::string>("return CS.Vorn.AudioManager.Kind"), "audio");
  EXPECT_TRUE(Run<bool>("local u = CS.Vorn.AudioManager.AudioUnit() u.isLoop = true return u.isLoop"));
  // The nested class has a constructor, but that does not make its declaring class constructible.
  EXPECT_EQ(Fails("CS.Vorn.AudioManager()"), "Vorn.AudioManager does not have a constructor!");
  EXPECT_EQ(Run<std::string>("return tostring(CS.Vorn.AudioManager.AudioUnit)"), "class Vorn.AudioManager.AudioUnit");
}

TEST_F(ClassTest, AClassPathHasNoEmptyPart) {
  struct A {};
  struct B {};
  struct C {};
  struct D {};
  const auto fails = [&](auto tag, const char* path) {
    try {
      LuaBind::Class<decltype(tag)>(L, path);
    } catch (const LuaBind::Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(fails(A{}, "Vorn..A"), "class path \"Vorn..A\" has an empty part");
  EXPECT_EQ(fails(B{}, ".B"), "class path \".B\" has an empty part");
  EXPECT_EQ(fails(C{}, "Vorn.C."), "class path \"Vorn.C.\" has an empty part");
  EXPECT_EQ(fails(D{}, "Vorn.Deep.Er.D"), "no error");
  EXPECT_EQ(Run<std::string>("return tostring(CS.Vorn.Deep.Er.D)"), "class Vorn.Deep.Er.D");
}

TEST_F(ClassTest, OneHostObjectIsOneLuaValue) {
  static Counter shared;
  // The unary plus turns the lambda into a plain function pointer, so the member is computed by a
  // call at each read.
  LuaBind::Class<Counter>(L, "Vorn.Counter").StaticReadOnly("Inst", +[]() { return &shared; });
  // rawequal ignores the __eq metamethod, so both reads must give the very same Lua value. Table
  // keys rely on the same raw comparison in the next check.
  EXPECT_TRUE(Run<bool>("return rawequal(CS.Vorn.Counter.Inst, CS.Vorn.Counter.Inst)"));
  EXPECT_TRUE(Run<bool>("local t = {[CS.Vorn.Counter.Inst] = 1} return t[CS.Vorn.Counter.Inst] == 1"));
  // Two separate constructions are two host objects and must not compare equal.
  EXPECT_TRUE(Run<bool>("return CS.Vorn.Counter() ~= CS.Vorn.Counter()"));
}

// Members of a generic base resolve on each derived class, with the base at an offset.
struct Padding {
  virtual ~Padding() = default;
  // Places data ahead of the next base in Audio. If the address were not adjusted when going from
  // Audio to its Singleton base, rootTran would be read from the wrong place.
  double pad[3] = {1, 2, 3};
};
// Each T gets a class of its own with its own instance, so a member bound for one instantiation is
// not bound for another.
template <class T>
struct Singleton {
  static T* Inst() {
    // Created on the first call and kept until the program ends, so Lua can hold the pointer.
    static T instance;
    return &instance;
  }
  std::string rootTran = "root";
  int Hook() { return 42; }
};
// Padding comes first in the base list, which puts Singleton<Audio> at a nonzero offset.
struct Audio : Padding, Singleton<Audio> {
  int volume = 3;
};
// Has no padding, and its base is unrelated to Audio's; it serves as the counterexample below.
struct Language : Singleton<Language> {};

TEST_F(ClassTest, InheritedMembersResolveOnDerivedClasses) {
  LuaBind::Class<Singleton<Audio>>(L)
      .StaticProperty("Inst", &Singleton<Audio>::Inst)
      .ReadOnly("rootTran", &Singleton<Audio>::rootTran)
      .Method("Hook", &Singleton<Audio>::Hook);
  LuaBind::Class<Audio>(L, "Vorn.AudioManager").Base<Singleton<Audio>>().Field("volume", &Audio::volume);
  LuaBind::Class<Singleton<Language>>(L).StaticProperty("Inst", &Singleton<Language>::Inst);
  LuaBind::Class<Language>(L, "Vorn.LanguageManager").Base<Singleton<Language>>();
  LuaBind::Class<Tools>(L, "Vorn.Tools").Static("Root", [](Singleton<Audio>& s) { return s.rootTran; });

  EXPECT_TRUE(Run<bool>("return CS.Vorn.AudioManager.Inst == CS.Vorn.AudioManager.Inst"));
  EXPECT_EQ(Run<std::string>("return CS.Vorn.AudioManager.Inst.rootTran"), "root");
  EXPECT_EQ(Run<int>("return CS.Vorn.AudioManager.Inst:Hook()"), 42);
  EXPECT_EQ(Run<int>("return CS.Vorn.AudioManager.Inst.volume"), 3);
  EXPECT_EQ(Run<std::string>("return CS.Vorn.Tools.Root(CS.Vorn.AudioManager.Inst)"), "root");
  EXPECT_TRUE(Run<bool>("return CS.Vorn.LanguageManager.Inst ~= nil and CS.Vorn.LanguageManager.Inst.rootTran == nil"));
  EXPECT_EQ(Fails("CS.Vorn.AudioManager.Inst.rootTran = 'x'"), "Vorn.AudioManager.rootTran is read-only");
  EXPECT_EQ(Fails("CS.Vorn.Tools.Root(CS.Vorn.LanguageManager.Inst)"),
            "Vorn.Tools.Root: argument 1: expected Singleton<Audio>, got Vorn.LanguageManager");
  // An error in an inherited member names the class that declared it.
  EXPECT_EQ(Fails("CS.Vorn.AudioManager.Inst.Hook(CS.Vorn.Tools)"),
            "Singleton<Audio>.Hook: self: expected Singleton<Audio>, got table (call it with ':')");
}

// A class registered before it has a path: its members keep the name they were registered
// under in error texts, and the members registered after it has one are named by the path.
struct Late {
  int Take(int v) { return v; }
  int level = 0;
};

TEST_F(ClassTest, MembersAreNamedAsTheirClassWasWhenTheyWereRegistered) {
  LuaBind::Class<Late>(L).Method("Early", &Late::Take).Field("early", &Late::level);
  LuaBind::Class<Late>(L, "Vorn.Late").Constructor().Method("Later", &Late::Take).Field("later", &Late::level);
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"CS.Vorn.Late():Early('x')", "Late.Early: argument 1: expected integer, got string"},
      {"CS.Vorn.Late().early = 'x'", "Late.early: value: expected integer, got string"},
      {"CS.Vorn.Late():Later('x')", "Vorn.Late.Later: argument 1: expected integer, got string"},
      {"CS.Vorn.Late().later = 'x'", "Vorn.Late.later: value: expected integer, got string"},
      {"CS.Vorn.Late().bogus = 1", "Vorn.Late has no member 'bogus'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.code), c.message) << c.code;
  // The objects' metatable is named by the path, whenever the class got it.
  EXPECT_EQ(Run<std::string>("return getmetatable(CS.Vorn.Late()).__name"), "Vorn.Late");
  EXPECT_EQ(Run<std::string>("return getmetatable(CS.Vorn.Counter()).__name"), "Vorn.Counter");
}

}  // namespace

// LuaMono, TableMono and Injection laid out in scene.json: references to other objects and
// components resolve, and the unit gets exactly the usable injections.
#include <gtest/gtest.h>

#include <string>

#include "BehaviourApp.h"
#include "lua/LuaMono.h"
#include "lua/TableMono.h"

namespace {

using Vorn::LuaMono;
using VornTest::BehaviourApp;

// A login panel: the behaviour is listed before the objects it names, one injected object
// is inactive, and each injection rule has an entry.
constexpr const char* kLoginScene = R"({
  "objects": [
    { "name": "Login", "components": [
      { "type": "Vorn.LuaMono", "fields": {
        "luaAsset": { "text": "LoginView" },
        "bAwake": true, "bUpdateState": true, "sLaunchFuncName": "Boot",
        "injectionArray": [
          { "name": "btnOk", "object": "OkButton" },
          { "name": "ab", "object": "OkButton" },
          { "name": "按钮", "object": "OkButton" },
          { "name": "按钮三", "object": "OkButton" },
          { "name": "hidden", "object": "HiddenTip" },
          { "name": "unset" },
          { "name": "byId", "object": "tip-2" }
        ],
        "tableArray": [
          { "object": "Header", "component": "Vorn.Exclude.TableMono" },
          { "object": "Footer" },
          { "object": "Empty", "component": "Vorn.Exclude.TableMono" }
        ] } } ] },
    { "name": "OkButton" },
    { "name": "HiddenTip", "active": false },
    { "name": "Tip", "id": "tip-2" },
    { "name": "Header", "components": [
      { "type": "Vorn.Exclude.TableMono", "fields": {
        "tableName": "header", "InjArray": [ { "name": "title", "object": "Title" }, { "name": "x", "object": "Title" } ] } } ] },
    { "name": "Title", "parent": "Header" },
    { "name": "Footer", "components": [
      { "type": "Vorn.Exclude.TableMono", "fields": {
        "tableName": "footer", "InjArray": [ { "name": "gone" } ] } } ] },
    { "name": "Empty", "components": [
      { "type": "Vorn.Exclude.TableMono", "fields": { "tableName": "empty", "InjArray": [] } } ] }
  ] })";

// Both functions assign undeclared names, and the test reads them back through the unit as
// LoginView.booted and LoginView.frames. The `or 0` covers the first call, when frames is still
// nil.
constexpr const char* kLoginView = R"(
  function Boot() booted = true end
  function OnUpdate() frames = (frames or 0) + 1 end
)";

// Runs the login panel from scene text to Lua and checks the unit's contents by evaluating Lua
// expressions. No frame runs before the first checks, so Boot and the injections must be in place
// as soon as the scene has been built.
TEST(LuaMonoScene, InjectionsFollowTheNameAndObjectRules) {
  BehaviourApp f;
  // The resource has to be registered before the scene: bAwake loads the script while the scene is
  // being created, and "LoginView" must be found by then.
  f.Resource("LoginView", kLoginView);
  f.Scene(kLoginScene);

  // Loaded at creation under the resource's name.
  EXPECT_TRUE(f.Eval<bool>("LoginView.booted"));
  EXPECT_EQ(f.Eval<std::string>("LoginView.this.gameObject.name"), "Login");

  // A null `expected` switches the check from comparing the object's name to requiring that the
  // expression is nil.
  struct Entry {
    const char* expression;
    const char* expected;  // the object's name, or nullptr for absent
  };
  // The name rule counts characters, not bytes: "ab" and the two-character Chinese name are
  // dropped although the latter takes six bytes, while the three-character one is kept. "byId" is
  // found by its id "tip-2" and so reports the name Tip. Footer's entry in tableArray names no
  // component, yet its TableMono is still found.
  const Entry entries[] = {
      {"LoginView.self.btnOk", "OkButton"},
      {"LoginView.self.ab", nullptr},       // two characters
      {"LoginView.self['按钮']", nullptr},  // two characters, six bytes
      {"LoginView.self['按钮三']", "OkButton"},
      {"LoginView.self.hidden", "HiddenTip"},  // inactive objects are injected too
      {"LoginView.self.unset", nullptr},
      {"LoginView.self.byId", "Tip"},
      {"LoginView.header.this", "Header"},
      {"LoginView.header.title", "Title"},
      {"LoginView.header.x", nullptr},
      {"LoginView.footer.this", "Footer"},  // a table even when none of its injections is usable
      {"LoginView.footer.gone", nullptr},
  };
  // The trace adds the Lua expression to a failure message, since all entries share the same two
  // checks.
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.expression);
    if (e.expected) {
      EXPECT_EQ(f.Eval<std::string>(std::string(e.expression) + ".name"), e.expected);
    } else {
      EXPECT_TRUE(f.Eval<bool>(std::string(e.expression) + " == nil"));
    }
  }
  // A TableMono with an empty InjArray gives no table at all.
  EXPECT_TRUE(f.Eval<bool>("rawget(LoginView, 'empty') == nil"));

  f.player().RunFrames(2);
  // Exactly 2 after two frames means one OnUpdate per frame and none during the load itself.
  EXPECT_EQ(f.Eval<int>("LoginView.frames"), 2);
}

// Removes a referenced object between the creation of the scene and the load of the script. This
// needs bStart without bAwake, so that the load waits for the first frame.
TEST(LuaMonoScene, AnObjectDestroyedBeforeTheLoadIsLeftOut) {
  BehaviourApp f;
  // The script stores the results of its nil tests inside OnStart, so the assertions see what the
  // injections were at that moment and not what they became later.
  f.Resource("Late", "function OnStart() seenTarget = self.target ~= nil; seenKeep = self.keep ~= nil end");
  f.Scene(R"({ "objects": [
    { "name": "Holder", "components": [ { "type": "Vorn.LuaMono", "fields": {
      "luaAsset": { "text": "Late" }, "bStart": true,
      "injectionArray": [ { "name": "target", "object": "Target" }, { "name": "keep", "object": "Keep" } ] } } ] },
    { "name": "Target" }, { "name": "Keep" } ] })");
  // The immediate form removes the object before the next frame. The order matters: after
  // RunFrames the script would already have been loaded with Target present.
  Engine::DestroyImmediate(Engine::GameObject::Find("Target"));
  f.player().RunFrames(1);
  EXPECT_FALSE(f.Eval<bool>("Late.seenTarget"));
  // Keep is the control: a true value shows that OnStart did run and that one dead reference does
  // not cost the other injections.
  EXPECT_TRUE(f.Eval<bool>("Late.seenKeep"));
}

TEST(LuaMonoScene, FieldsReachTheComponentAndBadEntriesAreReported) {
  BehaviourApp f;
  f.Resource("Flags", "x = 1");
  // The faults are deliberate: a number where an entry belongs, an object name that matches
  // nothing, a table entry whose object has no TableMono, and a field name one letter short of
  // bUpdateState.
  f.Scene(R"({ "objects": [
    { "name": "A", "components": [ { "type": "Vorn.LuaMono", "fields": {
      "luaAsset": { "text": "Flags" }, "bStart": true, "bDisable": true,
      "bFixedUpdateState": true, "bLatedUpdateState": true, "sLaunchFuncName": "Go",
      "injectionArray": [ 12, { "name": "fine", "object": "A" }, { "name": "lost", "object": "Nowhere" } ],
      "tableArray": [ { "object": "A" } ],
      "bUpdatState": true } } ] } ] })");
  auto* mono = Engine::GameObject::Find("A")->GetComponent<LuaMono>();
  ASSERT_NE(mono, nullptr);
  // Fatal on failure, because the next two checks dereference the asset.
  ASSERT_TRUE(mono->Setup().luaAsset);
  EXPECT_EQ(mono->Setup().luaAsset->name, "Flags");
  EXPECT_EQ(mono->Setup().luaAsset->text, "x = 1");
  EXPECT_FALSE(mono->bAwake);
  EXPECT_TRUE(mono->bStart);
  EXPECT_TRUE(mono->bDisable);
  EXPECT_FALSE(mono->bUpdateState);
  EXPECT_TRUE(mono->bFixedUpdateState);
  EXPECT_TRUE(mono->bLatedUpdateState);
  EXPECT_EQ(mono->Setup().sLaunchFuncName, "Go");
  // Only the malformed entry disappears. "lost" stays with an empty value, so the scene's entries
  // 1 and 2 end up at indexes 0 and 1 here.
  ASSERT_EQ(mono->Setup().injectionArray.size(), 2u);  // the number is left out
  EXPECT_EQ(mono->Setup().injectionArray[0].name, "fine");
  EXPECT_EQ(mono->Setup().injectionArray[1].name, "lost");
  EXPECT_FALSE(mono->Setup().injectionArray[1].value);
  EXPECT_TRUE(mono->Setup().tableArray.empty());

  // The index in the message is the position in the scene's array, where 12 stands first, not a
  // position in the filtered result.
  EXPECT_TRUE(f.app.LoggedContaining("\"injectionArray\"[0]", Engine::LogType::Error));
  EXPECT_TRUE(f.app.LoggedContaining("no object \"Nowhere\"", Engine::LogType::Error));
  EXPECT_TRUE(f.app.LoggedContaining("has no TableMono", Engine::LogType::Error));
  // A misspelt field is only a warning, and bUpdateState keeps its default of false, as checked
  // above.
  EXPECT_TRUE(f.app.LoggedContaining("unknown field \"bUpdatState\"", Engine::LogType::Warning));
}

TEST(LuaMonoScene, AddComponentByNameGivesEmptyDefaults) {
  BehaviourApp f;
  Engine::GameObject* object = Engine::GameObject::Create("Plain");
  // AddComponent by name does not return a LuaMono pointer, so the cast also proves that the name
  // is registered to the right type.
  auto* mono = dynamic_cast<LuaMono*>(object->AddComponent("Vorn.LuaMono"));
  ASSERT_NE(mono, nullptr);
  EXPECT_FALSE(mono->bAwake || mono->bStart || mono->bDisable || mono->bUpdateState || mono->bFixedUpdateState ||
               mono->bLatedUpdateState || mono->bInit || mono->bLoadSuc);
  // No scene field was given, so the behaviour carries no block for them.
  EXPECT_EQ(mono->setup(), nullptr);
  // Setup() can be used even when setup() returns null: it then gives empty arrays, so callers can
  // loop over them without a null check.
  EXPECT_TRUE(mono->Setup().injectionArray.empty());
  EXPECT_TRUE(mono->Setup().tableArray.empty());
  EXPECT_NE(dynamic_cast<Vorn::Exclude::TableMono*>(object->AddComponent("Vorn.Exclude.TableMono")), nullptr);
}

}  // namespace

// Loading Data/scene.json: objects, parents, components with fields and references.

#include <gtest/gtest.h>

#include "Support.h"
#include "engine/Engine.h"

using namespace Engine;

namespace {

// Copies its title on waking. An empty copy means that Awake has not run, or that it ran before
// the fields were set.
struct Helper : Behaviour {
  void Awake() override { awokeWithTitle = title; }
  std::string title;
  std::string awokeWithTitle;
};

// Holds a member for each kind of field value the tests read, filled by the reader registered in
// SetUp.
struct Entry : Behaviour {
  void Awake() override {
    // Fields are in place before any Awake, and so is every referenced component.
    helperTitleAtAwake = helper ? helper->title : "<none>";
  }
  std::int64_t model = 0;
  double speed = 0;
  bool verbose = false;
  std::string label;
  Ref<GameObject> target;
  Ref<Helper> helper;
  // Empty when the named text cannot be found, which differs from a text with nothing in it.
  std::optional<std::string> definition;
  std::vector<Ref<GameObject>> targets;
  std::vector<double> numbers;
  std::string helperTitleAtAwake;
};

// Registers both component types around each test. The registry is shared by the whole process, so
// TearDown has to remove them again.
class SceneFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentFactory::Register<Helper>("Test.Helper", [](Helper& h, const Fields& f) { h.title = f["title"].AsString(); });
    ComponentFactory::Register<Entry>("Test.Entry", [](Entry& e, const Fields& f) {
      e.model = f["WorkingModel"].AsInteger();
      // The fallback of -1 cannot be mistaken for a plain zero when a value is refused.
      e.speed = f["speed"].AsNumber(-1);
      e.verbose = f["verbose"].AsBool();
      e.label = f["label"].AsString("default");
      e.target = f["target"].AsObject();
      e.helper = f["helper"].AsComponent<Helper>();
      e.definition = f["definition"].AsText();
      for (const auto& item : f["targets"].AsList()) e.targets.push_back(item.AsObject());
      for (const auto& item : f["numbers"].AsList()) e.numbers.push_back(item.AsNumber());
    });
  }
  void TearDown() override {
    ComponentFactory::Unregister("Test.Helper");
    ComponentFactory::Unregister("Test.Entry");
  }
  // GoogleTest builds a new fixture for each test, so a scene.json written by one test is not
  // there for the next.
  EngineTest::TempApp app;
};

// Main refers to GameHelper, and GameHelper names Root as its parent, each before the other is
// listed. The loader therefore cannot resolve a name at the moment it reads it.
TEST_F(SceneFile, BuildsObjectsComponentsAndResolvesForwardReferences) {
  app.WriteData("Resources/Definition.txt", "bloadluaDecrypt:true\r\n");
  app.WriteData("scene.json", R"({
    "objects": [
      { "name": "Main", "components": [
          { "type": "Test.Entry", "fields": {
              "WorkingModel": 2, "speed": 1.5, "verbose": true,
              "target": { "object": "GameHelper" },
              "helper": { "object": "GameHelper", "component": "Test.Helper" },
              "definition": { "text": "Definition" },
              "targets": [ { "object": "Main" }, { "object": "helper-id" } ],
              "numbers": [ 1, 2.5 ] } } ] },
      { "name": "GameHelper", "id": "helper-id", "active": false, "parent": "Root",
        "components": [ { "type": "Test.Helper", "fields": { "title": "launch" } } ] },
      { "name": "Root", "dontDestroyOnLoad": true }
    ] })");
  // Must exist before the load, because creating an object without a Player throws.
  Player player;
  ASSERT_TRUE(Scene::LoadFirstScene());
  auto* main = GameObject::Find("Main");
  ASSERT_NE(main, nullptr);
  auto* entry = main->GetComponent<Entry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->model, 2);
  EXPECT_DOUBLE_EQ(entry->speed, 1.5);
  EXPECT_TRUE(entry->verbose);
  // The scene gives no label, so the reader's fallback shows.
  EXPECT_EQ(entry->label, "default");
  auto* root = GameObject::Find("Root");
  ASSERT_NE(root, nullptr);
  // Found through its parent, since GameObject::Find passes over inactive objects.
  auto* helperObject = root->FindChild("GameHelper");
  ASSERT_NE(helperObject, nullptr);
  EXPECT_FALSE(helperObject->activeSelf());
  // References do reach inactive objects, unlike Find.
  EXPECT_EQ(entry->target.Get(), helperObject);
  EXPECT_EQ(entry->helper.Get(), helperObject->GetComponent<Helper>());
  EXPECT_EQ(entry->helperTitleAtAwake, "launch");
  // The text arrives with its line ending untouched, carriage return included.
  EXPECT_EQ(entry->definition, "bloadluaDecrypt:true\r\n");
  ASSERT_EQ(entry->targets.size(), 2u);
  EXPECT_EQ(entry->targets[0].Get(), main);
  // This entry was named by its id, the others by object name.
  EXPECT_EQ(entry->targets[1].Get(), helperObject);
  EXPECT_EQ(entry->numbers, (std::vector<double>{1, 2.5}));
  EXPECT_TRUE(root->dontDestroyOnLoad());
  // The inactive object's component waits for activation before Awake.
  EXPECT_EQ(helperObject->GetComponent<Helper>()->awokeWithTitle, "");
  helperObject->SetActive(true);
  EXPECT_EQ(helperObject->GetComponent<Helper>()->awokeWithTitle, "launch");
}

TEST_F(SceneFile, BadEntriesAreLoggedAndSkippedWhileTheRestLoads) {
  EngineTest::LogCapture log;
  app.WriteData("scene.json", R"({
    "objects": [
      { "name": "Good", "components": [
          { "type": "No.Such.Type" },
          { "type": "Test.Entry", "fields": { "speed": "fast", "target": { "object": "Ghost" },
                                              "definition": { "text": "Missing" } } } ] },
      { "noName": true },
      { "name": "Orphan", "parent": "Nowhere" }
    ] })");
  Player player;
  // Loading still counts as a success: a bad entry costs only itself and an error line.
  ASSERT_TRUE(Scene::LoadFirstScene());
  auto* entry = GameObject::Find("Good")->GetComponent<Entry>();
  ASSERT_NE(entry, nullptr);
  // "fast" is not a number, so the reader gets its fallback.
  EXPECT_DOUBLE_EQ(entry->speed, -1);
  EXPECT_FALSE(entry->target);
  EXPECT_FALSE(entry->definition);
  // An unknown parent does not cost the object its place in the scene.
  EXPECT_NE(GameObject::Find("Orphan"), nullptr);
  // One fragment for each mistake above. Entries are counted from zero, so "objects[1]" is the one
  // without a name.
  for (const char* part : {"No.Such.Type", "field \"speed\"", "Ghost", "Missing", "objects[1]", "Nowhere"}) {
    EXPECT_TRUE(log.Contains(part, LogType::Error)) << part;
  }
}

TEST_F(SceneFile, NotASceneAtAll) {
  EngineTest::LogCapture log;
  Player player;
  // The second argument is only the name that messages use for the text; no such file is written.
  EXPECT_FALSE(Scene::LoadText("{ not json", "broken.json"));
  // Valid JSON, but without the "objects" list it is no scene.
  EXPECT_FALSE(Scene::LoadText(R"({"things": []})", "other.json"));
  EXPECT_FALSE(Scene::LoadFirstScene());  // no scene.json in the app folder
  EXPECT_TRUE(log.Contains("broken.json: not valid JSON", LogType::Error));
}

// A value of the wrong kind is named by a short excerpt, however much it holds; a text
// nested past the limit is no scene (its values could not even be named), one within it is.
TEST_F(SceneFile, BadValuesAreNamedShortlyAndNestingIsBounded) {
  std::string longList = "[7,";
  for (int i = 0; i < 5000; ++i) longList += "\"\u00e9t\u00e9\",";
  // Ends the list on a plain value, since JSON allows no comma before the closing bracket. The
  // whole is about 40,000 bytes, far more than a log line should carry.
  longList += "1]";
  {
    EngineTest::LogCapture log;
    Player player;
    ASSERT_TRUE(Scene::LoadText(R"({"objects": [{"name": "A", "components": [{"type": "Test.Entry",
      "fields": {"speed": )" + longList + "}}]}]}", "long.json"));
    // One bad value gives one line, and the text as a whole still loads.
    ASSERT_EQ(log.entries.size(), 1u);
    const std::string& line = log.entries[0].condition;
    EXPECT_NE(line.find("field \"speed\": expected a number, found [7,\"été\""), std::string::npos) << line;
    EXPECT_NE(line.find("... ("), std::string::npos) << line;
    EXPECT_LT(line.size(), 300u) << line;
  }
  const auto scene = [](std::size_t depth) {
    // The six levels are the outer object, the "objects" list, its entry, the "components" list,
    // its entry and "fields". The brackets are balanced, so the depth is the only reason to refuse
    // the text.
    return R"({"objects": [{"name": "A", "components": [{"type": "Test.Entry", "fields": {"speed": )" +
           std::string(depth, '[') + std::string(depth, ']') + "}}]}]}";
  };
  // The file's own six levels and the field's 250 make 256.
  for (const auto& [depth, loads] : {std::pair{250u, true}, std::pair{251u, false}, std::pair{50000u, false}}) {
    SCOPED_TRACE(depth);
    EngineTest::LogCapture log;
    Player player;
    EXPECT_EQ(Scene::LoadText(scene(depth), "deep.json"), loads);
    // The message must appear exactly when the load is refused. At 250 the field still holds a
    // list instead of a number, but that is a different complaint.
    EXPECT_EQ(log.Contains("deep.json: nests lists and objects deeper than 256 levels, from line 1, column ",
                           LogType::Error),
              !loads);
  }
}

// Each usual mistake in a scene file gives one line that says where it is and what was
// meant; what the file holds apart from the mistake still loads as before.
TEST_F(SceneFile, MistakesPointAtTheirPlaceAndTheFix) {
  // A scene with one mistake, the log type it should produce and the fragments its line must
  // contain.
  struct Case {
    const char* name;
    const char* json;
    LogType type;
    std::vector<std::string> parts;
  };
  // In the syntax error, the third line has "active" where a comma should be. That string starts
  // at column 19 and its closing quote is column 26, the place reported. Unknown keys are
  // warnings, unregistered types errors.
  const Case cases[] = {
      {"syntax error", "{\n  \"objects\": [\n    { \"name\": \"A\" \"active\": true }\n  ]\n}", LogType::Error,
       {"mistakes.json: not valid JSON: line 3, column 26", "unexpected string literal"}},
      {"key near a known one", R"({"objects": [{"name": "A", "component": [{"type": "Test.Helper"}]}]})",
       LogType::Warning, {"objects[0] (object \"A\")", "unknown key \"component\"", "did you mean \"components\"?"}},
      {"unknown component key", R"({"objects": [{"name": "A", "components": [{"type": "Test.Helper", "feilds": {}}]}]})",
       LogType::Warning, {"objects[0].components[0]", "\"feilds\"", "did you mean \"fields\"?"}},
      {"key like none", R"({"objects": [], "camera": {}})", LogType::Warning,
       {"the top level", "unknown key \"camera\"", "\"objects\""}},
      {"type without its namespace", R"({"objects": [{"name": "A", "components": [{"type": "Helper"}]}]})",
       LogType::Error, {"component \"Helper\"", "not registered", "did you mean \"Test.Helper\"?"}},
      {"misspelt type", R"({"objects": [{"name": "A", "components": [{"type": "Test.Entyr"}]}]})", LogType::Error,
       {"component \"Test.Entyr\"", "did you mean \"Test.Entry\"?"}},
      {"type in another case", R"({"objects": [{"name": "A", "components": [{"type": "test.helper"}]}]})",
       LogType::Error, {"did you mean \"Test.Helper\"?"}},
      {"type like none", R"({"objects": [{"name": "A", "components": [{"type": "Sky.Box"}]}]})", LogType::Error,
       {"component \"Sky.Box\": type is not registered; skipped"}},
  };
  for (const Case& c : cases) {
    EngineTest::LogCapture log;
    Player player;
    // The result is not checked here, as the cases differ: the first is not even JSON.
    Scene::LoadText(c.json, "mistakes.json");
    std::vector<std::string> lines;
    for (const auto& e : log.entries)
      if (e.type != LogType::Log) lines.push_back(e.condition);
    // An ASSERT, because the loop below reads lines[0]. It ends the whole test, so later cases do
    // not run after a failure here.
    ASSERT_EQ(lines.size(), 1u) << c.name << (lines.empty() ? "" : ": " + lines.back());
    for (const std::string& part : c.parts) {
      // With a single warning or error in the log, all the fragments have to come from that one
      // line.
      EXPECT_TRUE(log.Contains(part, c.type)) << c.name << ": \"" << part << "\" not in: " << lines[0];
    }
  }
}

}  // namespace

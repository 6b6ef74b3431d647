// The scene file loader: objects, parents, components, then fields, then Awake/OnEnable.

#include "engine/Scene.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "World.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/JsonNesting.h"
#include "engine/NearestName.h"
#include "engine/Resources.h"

namespace Engine {

// What a scene being loaded knows: its objects by id and by name.
class SceneBuild {
 public:
  explicit SceneBuild(std::string origin) : origin_(std::move(origin)) {}

  // emplace keeps an existing entry, so with two objects named "Door" that name goes on meaning
  // the first one. A repeated id behaves the same way.
  void Add(const std::string& id, const std::string& name, GameObject* object) {
    byId_.emplace(id, object);
    byName_.emplace(name, object);
  }
  // Ids win over names: if one object has the id "A" and another the name "A", the key "A" finds
  // the first. The name map is consulted only when no id matches.
  GameObject* Lookup(const std::string& key) const {
    if (auto it = byId_.find(key); it != byId_.end()) return it->second.Get();
    if (auto it = byName_.find(key); it != byName_.end()) return it->second.Get();
    return nullptr;
  }
  void Error(std::string_view what) const { Debug::LogError(fmt::format("{}: {}", origin_, what)); }
  void Warning(std::string_view what) const { Debug::LogWarning(fmt::format("{}: {}", origin_, what)); }

 private:
  std::string origin_;
  std::map<std::string, Ref<GameObject>> byId_;
  std::map<std::string, Ref<GameObject>> byName_;  // the first object of each name
};

// ---- FieldValue / Fields -------------------------------------------------------------------

namespace {

// A value as an error names it: its JSON text, cut to about a line (a field may hold a
// whole list where a number was meant).
std::string Excerpt(const nlohmann::json& value) {
  constexpr std::size_t kMost = 80;
  // The replace handler swaps invalid UTF-8 for a substitute character; the default handler would
  // throw while an error is being reported.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() <= kMost) return text;
  std::size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  // If byte 80 is the second byte of a two-byte character, cut has moved back to 79, so the
  // excerpt keeps 79 whole bytes and then states the full size.
  return fmt::format("{}... ({} bytes)", std::string_view(text).substr(0, cut), text.size());
}

}  // namespace

// Without a build there is no origin to report against, so the mismatch stays silent and the
// caller just gets its fallback.
void FieldValue::Complain(const char* expected) const {
  if (build_) build_->Error(fmt::format("{}: expected {}, found {}", where_, expected, value_ ? Excerpt(*value_) : "nothing"));
}

// The pattern of the scalar readers: an absent field gives the fallback quietly, while a present
// one of the wrong type is reported first. No conversion is tried, so the number 5 is not read as
// "5".
std::string FieldValue::AsString(std::string fallback) const {
  if (!present()) return fallback;
  if (value_->is_string()) return value_->get<std::string>();
  Complain("a string");
  return fallback;
}

double FieldValue::AsNumber(double fallback) const {
  if (!present()) return fallback;
  if (value_->is_number()) return value_->get<double>();
  Complain("a number");
  return fallback;
}

// The JSON library also calls unsigned values integers, so the unsigned test has to come first.
// 18446744073709551615 then fails the range check and is reported; taken as signed it would have
// become -1.
std::int64_t FieldValue::AsInteger(std::int64_t fallback) const {
  if (!present()) return fallback;
  // A number the file spells beyond 64 signed bits is no integer of ours: converting it
  // would wrap (unsigned) or be undefined (floating point).
  if (value_->is_number_unsigned()) {
    const auto u = value_->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  } else if (value_->is_number_integer()) {
    return value_->get<std::int64_t>();
  }
  if (value_->is_number_float()) {
    const double d = value_->get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact as a double
    // Accepts whole numbers written as floating point: 3.0 gives 3, while 3.5 is reported. The
    // upper bound is strict because 2^63 itself does not fit, whereas -2^63 does; NaN fails the
    // comparisons.
    if (d >= -kLimit && d < kLimit && d == std::trunc(d)) return static_cast<std::int64_t>(d);
  }
  Complain("an integer");
  return fallback;
}

bool FieldValue::AsBool(bool fallback) const {
  if (!present()) return fallback;
  if (value_->is_boolean()) return value_->get<bool>();
  Complain("true or false");
  return fallback;
}

// Within a load the key is looked up among that scene's own objects, by id or name, and a miss is
// reported. Without a build it goes to GameObject::Find, and a miss just returns null.
GameObject* FieldValue::AsObject() const {
  if (!present()) return nullptr;
  if (!value_->is_object() || !value_->contains("object") || !(*value_)["object"].is_string()) {
    Complain("{\"object\": name}");
    return nullptr;
  }
  const std::string key = (*value_)["object"].get<std::string>();
  GameObject* found = build_ ? build_->Lookup(key) : GameObject::Find(key);
  if (!found && build_) build_->Error(fmt::format("{}: no object \"{}\" in the scene", where_, key));
  return found;
}

Component* FieldValue::AsComponent() const {
  if (!present()) return nullptr;
  if (!value_->is_object() || !value_->contains("component") || !(*value_)["component"].is_string()) {
    Complain("{\"object\": name, \"component\": type}");
    return nullptr;
  }
  // AsObject checks the "object" half of the same value and reports its own errors, so a null here
  // needs no second message.
  GameObject* object = AsObject();
  if (!object) return nullptr;
  const std::string type = (*value_)["component"].get<std::string>();
  Component* found = object->GetComponent(type);
  if (!found && build_) {
    build_->Error(fmt::format("{}: object \"{}\" has no component \"{}\"", where_, object->name(), type));
  }
  return found;
}

// The field holds a resource name, not the text itself: {"text": "intro"} returns what
// Resources::LoadText finds for "intro". A name that finds nothing is reported during a load and
// gives nullopt.
std::optional<std::string> FieldValue::AsText() const {
  if (!present()) return std::nullopt;
  if (!value_->is_object() || !value_->contains("text") || !(*value_)["text"].is_string()) {
    Complain("{\"text\": resource name}");
    return std::nullopt;
  }
  const std::string name = (*value_)["text"].get<std::string>();
  auto text = Resources::LoadText(name);
  if (!text && build_) build_->Error(fmt::format("{}: no text resource \"{}\"", where_, name));
  return text;
}

std::vector<FieldValue> FieldValue::AsList() const {
  std::vector<FieldValue> items;
  if (!present()) return items;
  if (!value_->is_array()) {
    Complain("a list");
    return items;
  }
  items.reserve(value_->size());
  for (std::size_t i = 0; i < value_->size(); ++i) {
    // Each item points into the parsed document and does not copy it, so the items must not
    // outlive it. The index joins the label, so an error in the third entry of a field "path"
    // reads: field "path"[2].
    items.emplace_back(&(*value_)[i], build_, fmt::format("{}[{}]", where_, i));
  }
  return items;
}

bool Fields::Has(std::string_view name) const {
  return fields_ && fields_->is_object() && fields_->contains(name);
}

// A missing field still yields a FieldValue, with a null value pointer and a label for messages,
// so callers can chain a reader with a fallback without asking Has first.
FieldValue Fields::operator[](std::string_view name) const {
  const nlohmann::json* value = nullptr;
  if (fields_ && fields_->is_object()) {
    auto it = fields_->find(name);
    if (it != fields_->end()) value = &*it;
  }
  return FieldValue(value, build_, fmt::format("{}, field \"{}\"", where_, name));
}

std::vector<std::string> Fields::Names() const {
  std::vector<std::string> names;
  if (fields_ && fields_->is_object()) {
    for (auto it = fields_->begin(); it != fields_->end(); ++it) names.push_back(it.key());
  }
  return names;
}

// ---- Loading -------------------------------------------------------------------------------

namespace Scene {

namespace {

// A member of the wrong type counts as missing and nothing is logged, so "parent": 7 leaves an
// object at the root just as no parent would.
std::string StringMember(const nlohmann::json& j, const char* key, std::string fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool BoolMember(const nlohmann::json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Warns about each key of `entry` that the loader does not read: it would be ignored in
// silence otherwise, and a near miss ("component" for "components") loses what it holds.
void NoteUnknownKeys(const nlohmann::json& entry, const std::vector<std::string>& known, std::string_view where,
                     const SceneBuild& build) {
  if (!entry.is_object()) return;
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) != known.end()) continue;
    const std::string nearest = NearestName(it.key(), known);
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "\"" : ", \"") + k + "\"";
    build.Warning(fmt::format("{}: unknown key \"{}\" is ignored; {}", where, it.key(),
                              nearest.empty() ? "the keys read here are " + list
                                              : "did you mean \"" + nearest + "\"?"));
  }
}

// "line 3, column 14" for the byte at offset `at` (0-based) of `text`.
std::string Position(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return fmt::format("line {}, column {}", line, at - lineStart + 1);
}

// "line 3, column 14: <what the parser says>" for a syntax error at byte `byte` (1-based,
// as the parser counts) of `text`.
std::string SyntaxErrorText(std::string_view text, const nlohmann::json::parse_error& e) {
  std::string why = e.what();
  // Drops the library's own prefix, whose position would repeat the one put in front here; a
  // message without that phrase is kept whole.
  if (const std::size_t syntax = why.find("syntax error"); syntax != std::string::npos) why = why.substr(syntax);
  return fmt::format("{}: {}", Position(text, e.byte == 0 ? 0 : e.byte - 1), why);
}

const std::vector<std::string> kTopKeys = {"objects"};
const std::vector<std::string> kObjectKeys = {"name", "id", "active", "parent", "dontDestroyOnLoad", "components"};
const std::vector<std::string> kComponentKeys = {"type", "enabled", "fields"};

// Carries a created component from the third pass to the fourth. The fields pointer refers into
// the parsed document, which LoadText keeps alive until Build has returned.
struct PendingComponent {
  Ref<Component> component;
  std::string type;
  const nlohmann::json* fields;
  std::string where;
};

// Works in separate passes because entries may refer to objects further down the file. A faulty
// entry is reported and skipped, and the rest still loads.
void Build(const nlohmann::json& objects, SceneBuild& build, detail::World& world) {
  // Runs parallel to the objects list: created[i] belongs to objects[i], and a skipped entry
  // leaves its slot empty, which the later passes test.
  std::vector<Ref<GameObject>> created(objects.size());
  // 1. Objects, all as roots.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto& entry = objects[i];
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
      build.Error(fmt::format("objects[{}]: expected an object with a \"name\" string; skipped", i));
      continue;
    }
    const std::string name = entry["name"].get<std::string>();
    NoteUnknownKeys(entry, kObjectKeys, fmt::format("objects[{}] (object \"{}\")", i, name), build);
    GameObject* object = GameObject::Create(name);
    created[i] = object;
    // Without an "id" the name serves as one, so it can also be found through the id map, ahead of
    // names.
    build.Add(StringMember(entry, "id", name), name, object);
  }
  // 2. Parents (they may come later in the file), then active flags.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!created[i]) continue;
    const std::string parent = StringMember(objects[i], "parent");
    if (parent.empty()) continue;
    GameObject* p = build.Lookup(parent);
    if (!p) {
      build.Error(fmt::format("object \"{}\": no parent \"{}\"; left at the root", created[i]->name(), parent));
    } else {
      created[i]->SetParent(p);
    }
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!created[i]) continue;
    created[i]->SetActive(BoolMember(objects[i], "active", true));
    if (BoolMember(objects[i], "dontDestroyOnLoad", false)) DontDestroyOnLoad(created[i].Get());
  }
  // 3. Components.
  std::vector<PendingComponent> pending;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!created[i]) continue;
    auto list = objects[i].find("components");
    if (list == objects[i].end()) continue;
    if (!list->is_array()) {
      build.Error(fmt::format("object \"{}\": \"components\" is not a list", created[i]->name()));
      continue;
    }
    for (std::size_t k = 0; k < list->size(); ++k) {
      const auto& c = (*list)[k];
      const std::string type = c.is_object() ? StringMember(c, "type") : std::string();
      const std::string where = fmt::format("object \"{}\", component \"{}\"", created[i]->name(), type);
      // Done before the type is checked, so a misspelt "type" key gets its own warning besides the
      // error that the type is missing.
      NoteUnknownKeys(c, kComponentKeys, fmt::format("objects[{}].components[{}] ({})", i, k, where), build);
      Component* component = type.empty() ? nullptr : ComponentFactory::CreateOn(*created[i], type);
      if (!component) {
        std::string why = "no \"type\"";
        if (!type.empty()) {
          const std::string nearest = ComponentFactory::NearestRegistered(type);
          why = nearest.empty() ? "type is not registered" : "type is not registered; did you mean \"" + nearest + "\"?";
        }
        build.Error(fmt::format("{}: {}; skipped", where, why));
        continue;
      }
      // Only a Behaviour can be switched off, so "enabled" has no effect on other components.
      if (auto* b = dynamic_cast<Behaviour*>(component)) b->SetEnabled(BoolMember(c, "enabled", true));
      auto fields = c.find("fields");
      // Fields are only noted here. Applying them now would fail for a reference to a component
      // that a later entry has yet to create.
      pending.push_back({component, type, fields == c.end() ? nullptr : &*fields, where});
    }
  }
  // 4. Fields: every object and component exists now, so references resolve.
  for (const auto& p : pending) {
    if (!p.component) continue;
    ComponentFactory::ApplyFields(*p.component, p.type, Fields(p.fields, &build, p.where));
  }
  (void)world;
}

}  // namespace

// Loads a scene into the running world on top of what is there; clearing the old scene is the
// caller's part, as Player::Frame does. It throws when no Player runs, and returns false only when
// the document as a whole is unusable. Entries skipped inside Build are logged and the result is
// still true.
bool LoadText(std::string_view json, std::string_view origin) {
  detail::World& world = detail::RequireWorld("Scene::LoadText");
  SceneBuild build{std::string(origin)};
  // Errors print the values they name, which recurses once per level of nesting.
  if (const auto deep = JsonNesting::FirstTooDeep(json)) {
    build.Error(fmt::format("nests lists and objects deeper than {} levels, from {} on",
                            JsonNesting::kDefaultLimit, Position(json, *deep)));
    return false;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::parse_error& e) {
    build.Error("not valid JSON: " + SyntaxErrorText(json, e));
    return false;
  }
  NoteUnknownKeys(doc, kTopKeys, "the top level", build);
  if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
    build.Error("expected {\"objects\": [...]}");
    return false;
  }
  // Loads can nest, so this is a counter. Only the outermost one records the slot where its
  // objects begin; an inner load must not move that mark forward, past objects the outer one has
  // already made.
  if (world.lifecycleSuspended++ == 0) world.suspendedFromSlot = world.objects.size();
  try {
    Build(doc["objects"], build, world);
  } catch (...) {
    // Pairs with the increment above on the failing path too; otherwise an exception would leave
    // the world suspended for whatever runs next.
    detail_access::ResumeLifecycle(world);
    throw;
  }
  detail_access::ResumeLifecycle(world);
  return true;
}

bool LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Debug::LogError(fmt::format("Scene: cannot read \"{}\"", file.string()));
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The path becomes the origin, the prefix of each message about this scene.
  return LoadText(text, file.string());
}

bool LoadFirstScene() { return LoadFile(std::filesystem::path(Application::dataPath()) / "scene.json"); }

// Only stores the path; Player::Frame does the switch near the start of a frame, so the code that
// asks is not destroyed while it is still running. A second request before then replaces the
// first, and without a Player this throws.
void RequestChange(std::filesystem::path file) {
  detail::RequireWorld("Scene::RequestChange").sceneChange = std::move(file);
}

}  // namespace Scene
}  // namespace Engine

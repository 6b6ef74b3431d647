// Integer fields of scene.json whose numbers do not fit 64 signed bits (found by fuzzing the
// scene loader): each falls back with an error naming the field instead of wrapping or
// converting out of range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Scene.h"

namespace {

// Keeps the values in the order the register callback reads them, so one vector comparison checks
// all seven fields at once.
struct Numbers : Engine::Behaviour {
  std::vector<std::int64_t> read;
};

TEST(SceneNumbers, IntegersBeyondSixtyFourBitsFallBackWithAnError) {
  Engine::ComponentFactory::Register<Numbers>("Test.Numbers", [](Numbers& n, const Engine::Fields& f) {
    // The fallback -7 differs from every value a good field should give, so a -7 in the result can
    // only mean that the number was refused.
    for (const char* name : {"big", "huge", "low", "top", "bottom", "whole", "half"}) n.read.push_back(f[name].AsInteger(-7));
  });
  std::vector<std::string> errors;
  const auto id = Engine::Debug::AddLogListener([&](const std::string& text, const std::string&, Engine::LogType type) {
    if (type == Engine::LogType::Error) errors.push_back(text);
  });
  {
    Engine::Player player;
    // The signed range ends near 9.22e18, so 1e300 and -1e19 lie outside it. 18446744073709551615
    // is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
    ASSERT_TRUE(Engine::Scene::LoadText(R"({ "objects": [ { "name": "N", "components": [ { "type": "Test.Numbers",
      "fields": { "big": 1e300, "huge": 18446744073709551615, "low": -1e19,
                  "top": 9223372036854775807, "bottom": -9223372036854775808, "whole": 3.0, "half": 2.5 } } ] } ] })"));
    auto* object = Engine::GameObject::Find("N");
    ASSERT_NE(object, nullptr);
    auto* numbers = object->GetComponent<Numbers>();
    ASSERT_NE(numbers, nullptr);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The two limits must arrive exactly: a detour through double would round 2^63 - 1 up to 2^63.
    // A fraction of zero is accepted, so 3.0 reads as 3, while 2.5 falls back.
    EXPECT_EQ(numbers->read, (std::vector<std::int64_t>{-7, -7, -7, kMax, kMin, 3, -7}));
  }
  Engine::Debug::RemoveLogListener(id);
  Engine::ComponentFactory::Unregister("Test.Numbers");
  ASSERT_EQ(errors.size(), 4u);
  // The quotes are part of the searched text, so the message has to name the field in quotes.
  for (const char* field : {"\"big\"", "\"huge\"", "\"low\"", "\"half\""}) {
    bool named = false;
    for (const auto& e : errors) named = named || (e.find(field) != std::string::npos && e.find("an integer") != std::string::npos);
    EXPECT_TRUE(named) << field;
  }
}

}  // namespace

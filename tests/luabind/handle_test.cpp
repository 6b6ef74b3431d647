// Objects reached through a handle whose target may be destroyed: a dead handle reads as
// nil, and a member used on an object that died meanwhile raises a Lua error.

#include <memory>
#include <string>

#include "LuaTest.h"

namespace {

// A small stand-in for an engine object with a liveness record, as engine handles work.
struct Liveness {
  // Null once the object is gone. The record is shared with the handles, so it can outlive the
  // object and still answer.
  void* target = nullptr;
};
struct Node {
  // The address is stored as a Node* turned into void*, so casting it back is valid only for a
  // handle whose T is Node.
  Node() : live(std::make_shared<Liveness>()) { live->target = this; }
  // Only the pointer is cleared; handles that still share the record then see a null target
  // instead of a stale address.
  ~Node() { live->target = nullptr; }
  std::shared_ptr<Liveness> live;
  std::string name = "node";
  std::string Name() const { return name; }
};
template <class T>
struct Handle {
  Handle() = default;
  explicit Handle(T* t) : live(t ? t->live : nullptr) {}
  // Two different nulls are covered: a handle made empty or from a null pointer has no record, and
  // a handle to a destroyed object has a record without a target.
  T* Get() const { return live && live->target ? static_cast<T*>(live->target) : nullptr; }
  std::shared_ptr<Liveness> live;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses LuaBind, so the unnamed
// namespace is closed before it and reopened after it.
template <class T>
struct LuaBind::HandleTraits<Handle<T>> {
  using Target = T;
  static T* Get(const Handle<T>& h) { return h.Get(); }
  static Handle<T> Make(T* p) { return Handle<T>(p); }
};

namespace {

struct Scene {
  std::unique_ptr<Node> node = std::make_unique<Node>();
  Handle<Node> last;
};

class HandleTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaBind::Class<Node>(L, "Engine.Node")
        .Method("GetName", &Node::Name)
        .Field("name", &Node::name);
    LuaBind::Class<Scene>(L, "Test.Scene")
        .Property("node", [](Scene& s) { return Handle<Node>(s.node.get()); })
        .Method("Keep", [](Scene& s, Handle<Node> h) { s.last = h; })
        .Method("Alive", [](Scene&, Handle<Node> h) { return h.Get() != nullptr; });
    LuaBind::SetGlobal(L, "scene", &scene);
  }
  Scene scene;
};

TEST_F(HandleTest, LiveHandleReadsAsTheObject) {
  EXPECT_EQ(Run<std::string>("n = scene.node return n:GetName()"), "node");
  Do("n.name = 'renamed'");
  EXPECT_EQ(scene.node->name, "renamed");
  // Every read of scene.node builds a new Handle, so this checks that two handles to one live
  // object compare equal in Lua.
  EXPECT_TRUE(Run<bool>("return n == scene.node"));
}

TEST_F(HandleTest, DeadHandleReadsAsNil) {
  Do("n = scene.node");
  scene.node.reset();
  // After the reset the property builds its handle from a null pointer, so Get returns null and
  // Lua sees nil.
  EXPECT_TRUE(Run<bool>("return scene.node == nil"));
}

TEST_F(HandleTest, MembersOfAnObjectThatDiedRaiseLuaErrors) {
  Do("n = scene.node");
  scene.node.reset();
  EXPECT_EQ(Fails("n:GetName()"), "Engine.Node.GetName: the Engine.Node object has been destroyed");
  EXPECT_EQ(Fails("return n.name"), "Engine.Node.name: the Engine.Node object has been destroyed");
  EXPECT_EQ(Fails("n.name = 'x'"), "Engine.Node.name: the Engine.Node object has been destroyed");
  // Unlike member access, tostring on the dead object does not raise an error.
  EXPECT_EQ(Run<std::string>("return tostring(n)"), "Engine.Node: destroyed");
}

TEST_F(HandleTest, HandleParametersAcceptHandlesAndPlainObjects) {
  Do("scene:Keep(scene.node)");
  EXPECT_EQ(scene.last.Get(), scene.node.get());
  EXPECT_TRUE(Run<bool>("return scene:Alive(scene.node)"));
  EXPECT_FALSE(Run<bool>("return scene:Alive(nil)"));
  Do("n = scene.node");
  scene.node.reset();
  EXPECT_FALSE(Run<bool>("return scene:Alive(n)"));  // the dead handle itself reaches the host
}

TEST_F(HandleTest, ANewObjectAtAReusedAddressIsNotTheOldValue) {
  // The old record keeps its null target and the new Node makes a record of its own, so the two
  // stay distinct even at the same address.
  Do("old = scene.node");
  scene.node.reset();
  scene.node = std::make_unique<Node>();  // may reuse the freed address
  scene.node->name = "second";
  EXPECT_EQ(Run<std::string>("return scene.node:GetName()"), "second");
  EXPECT_EQ(Fails("old:GetName()"), "Engine.Node.GetName: the Engine.Node object has been destroyed");
}

}  // namespace

// Engine messages and log lines that come from other threads reach the main thread at the
// start of the next frame.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Support.h"
#include "engine/Engine.h"

using namespace Engine;

namespace {

// Notes for each message the thread, the frame number and the updates seen so far. The vectors
// need no lock because the handler is expected on the main thread only.
struct Receiver : Behaviour {
  void Awake() override {
    OnMessage("receiveSdkLoginCall", [this](const std::string& text) {
      texts.push_back(text);
      threads.push_back(std::this_thread::get_id());
      frames.push_back(Time::frameCount());
      updatesBefore.push_back(updates);
    });
  }
  void Update() override { ++updates; }
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
  std::vector<std::int64_t> frames;
  std::vector<int> updatesBefore;
  int updates = 0;
};

TEST(Messages, FromAnotherThreadArriveOnTheMainThreadAtTheNextFrameStart) {
  Player player;
  auto* receiver = GameObject::Create("GameHelper")->AddComponent<Receiver>();
  player.RunFrames(1);
  std::thread sender([] {
    for (int i = 0; i < 100; ++i) SendMessage("GameHelper", "receiveSdkLoginCall", "login " + std::to_string(i));
  });
  // Joining first makes sure all 100 messages are queued, so the empty check below shows they were
  // held back and not merely late.
  sender.join();
  EXPECT_TRUE(receiver->texts.empty());  // nothing runs off the main thread
  player.RunFrames(1);
  ASSERT_EQ(receiver->texts.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(receiver->texts[i], "login " + std::to_string(i));
    EXPECT_EQ(receiver->threads[i], std::this_thread::get_id());
    // One frame ran before the sender started, so delivery falls in frame 2, when the receiver has
    // had one Update.
    EXPECT_EQ(receiver->frames[i], 2);
    EXPECT_EQ(receiver->updatesBefore[i], 1);  // before this frame's Update
  }
}

TEST(Messages, ManySendersLoseNothing) {
  Player player;
  auto* receiver = GameObject::Create("GameHelper")->AddComponent<Receiver>();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([t] {
      for (int i = 0; i < 250; ++i) SendMessage("GameHelper", "receiveSdkLoginCall", std::to_string(t));
    });
  }
  // The main thread keeps running frames while the senders work.
  std::size_t frames = 0;
  // Four senders with 250 messages each make 1000. The frame limit turns a lost message into a
  // failed count instead of an endless loop.
  while (frames < 100000 && receiver->texts.size() < 1000) {
    player.RunFrames(1);
    ++frames;
  }
  for (auto& s : senders) s.join();
  // The loop can reach its limit while senders are still busy. After the joins nothing more is
  // queued, and one last frame delivers what is left.
  player.RunFrames(1);
  EXPECT_EQ(receiver->texts.size(), 1000u);
}

TEST(Messages, UnknownObjectOrMethodIsLoggedAndDropped) {
  EngineTest::LogCapture log;
  Player player;
  auto* receiver = GameObject::Create("GameHelper")->AddComponent<Receiver>();
  SendMessage("Nobody", "receiveSdkLoginCall", "x");
  SendMessage("GameHelper", "notAHandler", "y");
  // Both messages are looked up when the frame delivers them, and each failure leaves a warning
  // naming the part that was not found.
  player.RunFrames(1);
  EXPECT_TRUE(receiver->texts.empty());
  EXPECT_TRUE(log.Contains("Nobody", LogType::Warning));
  EXPECT_TRUE(log.Contains("notAHandler", LogType::Warning));
}

TEST(Messages, BackgroundLogLinesReachListenersOnTheMainThread) {
  EngineTest::LogCapture log;
  Player player;
  std::vector<std::thread::id> listenerThreads;
  const auto id = Debug::AddLogListener(
      [&](const std::string&, const std::string&, LogType) { listenerThreads.push_back(std::this_thread::get_id()); });
  std::thread worker([] {
    Debug::LogWarning("from the worker");
    Debug::LogError("worker failed");
  });
  worker.join();
  // The worker has finished, yet its lines wait for the next frame, so a listener is not called
  // from a foreign thread.
  EXPECT_TRUE(log.entries.empty());
  player.RunFrames(1);
  Debug::RemoveLogListener(id);
  EXPECT_TRUE(log.Contains("from the worker", LogType::Warning));
  EXPECT_TRUE(log.Contains("worker failed", LogType::Error));
  // Two lines were logged, so the listener must have run exactly twice, both times on the thread
  // that runs the frames.
  ASSERT_EQ(listenerThreads.size(), 2u);
  for (auto t : listenerThreads) EXPECT_EQ(t, std::this_thread::get_id());
}

}  // namespace

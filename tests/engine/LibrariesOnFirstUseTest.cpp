// The HTTP and audio libraries are mapped into the process by their first use, not at start:
// a player that makes no web request and plays no sound never loads them. Each test case
// runs in a process of its own, so "before" is a fresh start.
#include <gtest/gtest.h>
#include <httplib.h>
#include <link.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/Audio.h"
#include "engine/AudioClip.h"
#include "engine/Engine.h"

namespace {

bool Mapped(const std::string& soname) {
  struct Search {
    const std::string* name;
    bool found = false;
  } search{&soname};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (std::filesystem::path(path).filename().string().rfind(*s->name, 0) == 0) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// A mono 16-bit WAV of `frames` silent samples at 8000 Hz.
void WriteWav(const std::filesystem::path& file, std::uint32_t frames) {
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + frames * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);      // PCM
  u16(1);      // mono
  u32(8000);   // frames per second
  u32(16000);  // bytes per second
  u16(2);      // bytes per frame
  u16(16);     // bits per sample
  out.write("data", 4);
  u32(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) u16(0);
}

TEST(LibrariesOnFirstUse, TheHttpLibraryLoadsWithTheFirstWebRequest) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  server.set_keep_alive_max_count(1);  // the one request closes its connection: stop() need not wait
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  Engine::Player player;
  player.RunFrames(2);
  EXPECT_FALSE(Mapped("libcurl.so")) << "the HTTP library was loaded before any web request";

  auto request = Engine::WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/hello");
  request->Send();
  const bool done = player.RunUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return request->isDone();
  }, 20000);
  server.stop();
  serving.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(request->result(), Engine::WebRequest::Result::Success) << request->error();
  EXPECT_EQ(request->body(), "hi");
  EXPECT_TRUE(Mapped("libcurl.so"));
}

TEST(LibrariesOnFirstUse, TheAudioLibrariesLoadWithTheFirstClip) {
  // A real OpenAL device that renders nowhere.
  ::setenv("ALSOFT_DRIVERS", "null", 1);
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-first-use-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  WriteWav(folder / "tone.wav", 800);

  Engine::Player player;
  player.RunFrames(2);
  EXPECT_FALSE(Mapped("libsndfile.so")) << "the decoder was loaded before any clip";
  EXPECT_FALSE(Mapped("libopenal.so")) << "the audio output was loaded before any audio use";

  const auto clip = Engine::AudioClip::LoadFromFile(folder / "tone.wav");
  std::filesystem::remove_all(folder);
  ASSERT_NE(clip, nullptr);
  EXPECT_DOUBLE_EQ(clip->length(), 0.1);
  EXPECT_TRUE(Mapped("libsndfile.so"));
  EXPECT_EQ(Engine::Audio::output(), Engine::Audio::Output::OpenAL);
  EXPECT_TRUE(Mapped("libopenal.so"));
}

}  // namespace

// A Lua function that raises, in each place where the host calls Lua: the frame loop goes
// on, the error reaches the log with its Lua message, and the host keeps working (the next
// callback of the same kind still runs).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/Bundle.h"
#include "ScriptedApp.h"

namespace {

using Engine::LogType;
using VornReliability::ScriptedApp;

// Runs some frames and checks that they ran: nothing the error left behind stops the loop.
void ExpectFramesGoOn(ScriptedApp& app) {
  // The count is taken just before the frames, so it does not matter how many Launch or an earlier
  // wait has used. From 12 it must reach exactly 42; a loop that stopped early would fall short.
  const long long before = app.frames();
  app.player().RunFrames(30);
  EXPECT_EQ(app.frames(), before + 30);
}

TEST(LuaErrors, MainModuleThatRaisesIsLoggedAndTheLoopRuns) {
  // The global is set before the error, so finding it true afterwards shows that the script did
  // run up to that point and that the Lua state outlived the failure.
  ScriptedApp app("started = true\nerror('main module boom')\n");
  app.Launch();
  EXPECT_EQ(app.Eval("started"), "true");
  EXPECT_TRUE(app.WaitForLog(LogType::Exception, {"main module boom"}, 10)) << app.LogText();
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingScriptLoaderFailsThatRequireWithItsMessageAndOthersStillLoad) {
  ScriptedApp app(R"(
    CS.Vorn.LuaMgr.Inst:SetPath(function(name)
      if name == 'broken' then error('loader boom for ' .. name) end
      return nil
    end)
    okBroken, errBroken = pcall(require, 'broken')
    okGood, good = pcall(require, 'good')
  )");
  // Has to be written before Launch, because main requires the module while it starts.
  ScriptedApp::WriteScript(app.streamingAssets() / "Lua" / "good.lua", "return 'good module'");
  app.Launch();
  EXPECT_EQ(app.Eval("okBroken"), "false");
  EXPECT_NE(app.Eval("errBroken").find("loader boom for broken"), std::string::npos) << app.Eval("errBroken");
  EXPECT_EQ(app.Eval("okGood"), "true");
  EXPECT_EQ(app.Eval("good"), "good module");
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingLogHandlerIsReportedAndLaterMessagesStillReachIt) {
  // The handler raises on whatever message it gets. It counts only those that end in " line", so a
  // report about its own failure would not disturb the expected count of 2.
  ScriptedApp app(R"(
    local LogTools = CS.Vorn.LogTools
    LogTools.useLog = true
    LogTools.EnableLog(true)
    calls = 0
    LogTools.customMsgReceived = function(condition, stackTrace, logType)
      if condition:find(' line$') then calls = calls + 1 end
      error('log handler boom on ' .. condition)
    end
    print('first line')
    print('second line')
  )");
  app.Launch();
  EXPECT_TRUE(app.Logged(LogType::Warning, {"customMsgReceived", "log handler boom on first line"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Warning, {"customMsgReceived", "log handler boom on second line"})) << app.LogText();
  // Were the handler dropped after its first error, this would stay at 1.
  EXPECT_EQ(app.Eval("calls"), "2");
  ExpectFramesGoOn(app);
}


// ---- the engine's own calls: behaviours, channel SDK answers, audio ends ---------------------

TEST(LuaErrors, RaisingBehaviourFunctionsAreLoggedEachFrameAndEveryBehaviourKeepsRunning) {
  // Builds five behaviours from code: three that raise in a different update function, one that is
  // healthy, and one that raises in OnStart. They count in the global table `counts`, which the
  // test reads from outside. Each counter goes up before its error, so it shows that the call was
  // made even though it failed.
  ScriptedApp app(R"(
    counts = { update = 0, fixed = 0, late = 0, healthy = 0 }
    local function mono(name, code)
      local m = CS.Engine.GameObject.Create(name):AddComponent('Vorn.LuaMono')
      m:LoadLua(name, code)
      m.bUpdateState, m.bFixedUpdateState, m.bLatedUpdateState = true, true, true
      return m
    end
    mono('Updater', "function OnUpdate() counts.update = counts.update + 1; error('update boom ' .. counts.update) end")
    mono('Fixer', "function OnFixedUpdate() counts.fixed = counts.fixed + 1; error('fixed boom ' .. counts.fixed) end")
    mono('Later', "function OnLatedUpdate() counts.late = counts.late + 1; error('late boom ' .. counts.late) end")
    mono('Healthy', "function OnUpdate() counts.healthy = counts.healthy + 1 end")
    mono('Starter', "function OnStart() error('start boom') end function OnUpdate() counts.afterStart = (counts.afterStart or 0) + 1 end")
  )");
  app.Launch();
  // Taken after the launch, so the later comparison covers just the 30 frames that
  // ExpectFramesGoOn runs.
  const std::string healthyBefore = app.Eval("counts.healthy");
  ExpectFramesGoOn(app);
  // Each raising function ran again on later frames, and each of its errors was logged.
  for (const char* kind : {"update", "fixed", "late"}) {
    // More than 20 in a run of 30 frames shows steady calls without tying the test to an exact
    // number.
    EXPECT_GT(std::stoi(app.Eval(std::string("counts.") + kind)), 20) << kind;
  }
  EXPECT_GT(std::stoi(app.Eval("counts.healthy")), std::stoi(healthyBefore) + 20);
  // The number in the message is the counter, so "boom 2" can come only from a second call. A
  // behaviour switched off after its first error would have logged "boom 1" alone.
  EXPECT_TRUE(app.Logged(LogType::Exception, {"Update", "update boom 2"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"FixedUpdate", "fixed boom 2"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"LateUpdate", "late boom 2"})) << app.LogText();
  // A start that raised still leaves the behaviour updating.
  EXPECT_TRUE(app.Logged(LogType::Exception, {"Start", "start boom"})) << app.LogText();
  EXPECT_GT(std::stoi(app.Eval("counts.afterStart or 0")), 20);
}

TEST(LuaErrors, SceneBehavioursWhoseChunkOrLaunchFunctionRaisesAreLoggedAndTheSceneRuns) {
  // main and the definitions are empty; the third argument brings the scene objects. Broken loads
  // its text at Start and Greeter at Awake, which is why the two log checks below name different
  // stages.
  ScriptedApp app("", "", R"(
    { "name": "Broken", "components": [ { "type": "Vorn.LuaMono",
        "fields": { "luaAsset": { "text": "Broken" }, "bStart": true, "bUpdateState": true } } ] },
    { "name": "Greeter", "components": [ { "type": "Vorn.LuaMono",
        "fields": { "luaAsset": { "text": "Greeter" }, "bAwake": true, "sLaunchFuncName": "Hello",
                    "bUpdateState": true } } ] })");
  // OnUpdate is defined before the chunk raises, so the function does exist. The test wants it
  // left uncalled because the chunk did not load to its end.
  ScriptedApp::Write(app.resources() / "Broken.txt",
                     "function OnUpdate() _G.brokenUpdates = (_G.brokenUpdates or 0) + 1 end\nerror('chunk boom')\n");
  // This chunk loads whole, and only Hello, named by sLaunchFuncName, raises. Its OnUpdate must
  // therefore go on being called.
  ScriptedApp::Write(app.resources() / "Greeter.txt",
                     "function OnUpdate() _G.greeterUpdates = (_G.greeterUpdates or 0) + 1 end\n"
                     "function Hello() error('launch function boom') end\n");
  app.Launch();
  ExpectFramesGoOn(app);
  EXPECT_TRUE(app.Logged(LogType::Exception, {"Start", "chunk boom"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"Awake", "launch function boom"})) << app.LogText();
  // A chunk that raised forwards nothing; one whose launch function raised was loaded whole.
  EXPECT_EQ(app.Eval("brokenUpdates"), "nil");
  EXPECT_GT(std::stoi(app.Eval("greeterUpdates or 0")), 20);
}

TEST(LuaErrors, RaisingChannelSdkCallbackIsLoggedAndTheNextAnswerStillArrives) {
  ScriptedApp app(R"(
    logins = 0
    Sdk = CS.Vorn.SDKManager.Inst
    Sdk:sdkLogin(function(account) logins = logins + 1; error('login call boom ' .. account) end,
                 function(message) failed = message end)
  )");
  app.Launch();
  // The account is part of the raised message, so finding "uid" in the log shows that the callback
  // got its data before it failed.
  ASSERT_TRUE(app.WaitForLog(LogType::Exception, {"login call boom", "\"uid\""}, 60)) << app.LogText();
  // The second login brings a new callback that does not raise and keeps the account. There is no
  // failure callback this time.
  app.Run("Sdk:sdkLogin(function(account) logins = logins + 1; second = account end, nil)");
  // The two callbacks share the counter: 1 from the one that raised and 1 from this answer.
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("logins") == "2"; }, 60)) << app.LogText();
  EXPECT_NE(app.Eval("second").find("\"uid\""), std::string::npos);
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingAndroidSideReceiverIsLoggedAndTheNextReplyIsStillRouted) {
  ScriptedApp app("");
  app.Launch();
  // The receivers are set before sdkLogin is called, so the reply meets the one that raises. The
  // logout receiver works and shows that replies are still passed on afterwards.
  app.Run(R"(
    function GameHelper.LuaReceiveSdkLoginCall(json) error('login receiver boom ' .. json) end
    function GameHelper.LuaReceiveSdkLogoutCall(json) loggedOut = json end
    GameHelper.InitPlatfrom('{}')
    GameHelper.sdkLogin('{}')
  )");
  ASSERT_TRUE(app.WaitForLog(LogType::Exception, {"login receiver boom", "\"loggedIn\":true"}, 10)) << app.LogText();
  app.Run("GameHelper.sdkLogout('{}')");
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("loggedOut") == R"({"code":0})"; }, 10)) << app.LogText();
  ExpectFramesGoOn(app);
}

// A short silent clip as WAV bytes written as a Lua string literal.
std::string WavLiteral(int samples) {
  // Appends the low `bytes` bytes of `v`, lowest first, as WAV wants them: 8000 is 0x1F40, so four
  // bytes come out as 40 1F 00 00.
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::string wav = "RIFF";
  // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data chunk's header, which makes 36, plus one byte per sample. For 800 samples that is
  // 836.
  le(wav, 36 + samples, 4);
  wav += "WAVEfmt ";
  le(wav, 16, 4);
  le(wav, 1, 2);  // PCM
  le(wav, 1, 2);  // mono
  le(wav, 8000, 4);
  // Bytes per second: 8000 samples of one byte on one channel. The next two fields follow from the
  // same format, one byte per frame and 8 bits per sample, and have to change along with it.
  le(wav, 8000, 4);
  le(wav, 1, 2);
  le(wav, 8, 2);
  wav += "data";
  le(wav, samples, 4);
  // Eight-bit WAV samples are unsigned, so silence is the middle value 0x80 and not 0. The 800
  // samples used below last a tenth of a second.
  wav.append(static_cast<std::size_t>(samples), static_cast<char>(0x80));
  std::string literal = "\"";
  // Each byte becomes a decimal escape such as \82 for 'R'. Lua reads up to three digits, and here
  // a backslash or the closing quote follows, so short numbers need no padding. The unsigned type
  // matters: as a signed char, 0x80 would be printed as -128.
  for (unsigned char c : wav) literal += "\\" + std::to_string(c);
  return literal + "\"";
}

TEST(LuaErrors, RaisingAudioEndCallbackIsLoggedAndEveryEndIsStillReported) {
  // The clip's bytes go in front of the script as the global `wav`, since `load` builds both clips
  // from it. The script's own callback sets the clip, marks the unit as loaded and plays it, so
  // the test needs no sound files.
  ScriptedApp app("wav = " + WavLiteral(800) + R"(
    ends = 0
    local am = CS.Vorn.AudioManager.Inst
    am:InitAudio()
    am.playAudioEnd = function(unit) ends = ends + 1; error('audio end boom ' .. unit.url) end
    local function load(unit)
      unit.source.clip = CS.Engine.AudioClip.FromBytes(unit.url, wav)
      unit.loadDone = true
      unit:Play()
    end
    am:LoadSound('first', load)
    am:LoadSound('second', load)
  )");
  app.Launch();
  // Two ends, although the callback raised on the one that came first.
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("ends") == "2"; }, 120)) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"audio end boom first"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"audio end boom second"})) << app.LogText();
  ExpectFramesGoOn(app);
  // Asked again after 30 more frames: a unit whose callback failed must not have its end reported
  // a second time.
  EXPECT_EQ(app.Eval("ends"), "2");
}

// ---- callbacks fed from other threads: network and HTTP ------------------------------------


// A game server on loopback: accepts one connection, sends the packets it was given, then
// keeps the connection open until it is dropped.
class PacketServer {
 public:
  // The socket is bound and listening before the constructor returns, so port() is valid at once
  // and a client may connect even before the thread reaches accept. Port 0 lets the system choose,
  // and getsockname reads the choice back.
  explicit PacketServer(std::vector<std::string> bodies) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, bodies = std::move(bodies)] {
      peer_ = ::accept(listen_, nullptr, nullptr);
      if (peer_ < 0) return;
      std::string stream;
      for (const auto& body : bodies) {
        const auto n = static_cast<std::uint32_t>(body.size());
        // A packet starts with its body length in four bytes, lowest first: for "first" that is 05
        // 00 00 00. The packets are joined in one stream, so the client has to split them itself.
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
        stream += body;
      }
      // send may take less than it was offered, so the loop goes on from where the last call
      // stopped.
      for (std::size_t sent = 0; sent < stream.size();) {
        // MSG_NOSIGNAL turns a connection dropped by the client into an error return; without it,
        // SIGPIPE would end the whole test program.
        const ssize_t n = ::send(peer_, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    });
  }
  ~PacketServer() {
    ::shutdown(listen_, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept when no client came. The join has
    // to come before peer_ is read, because the thread is what sets it.
    thread_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(LuaErrors, RaisingNetCallbacksAreLoggedAndLaterPacketsStillArrive) {
  // Declared before the app and so destroyed after it: the server outlives the client. The bodies
  // have 5 and 7 bytes, which with the four-byte header arrive as 9 and 11.
  PacketServer server({"first", "second!"});
  ScriptedApp app(R"(
    local Client = CS.Vorn.NetWorkClient
    events, packets, sizes = 0, 0, ''
    client = Client.Builder()
    client.eventCall = function(code, event, notice)
      events = events + 1
      error('event call boom ' .. code .. '/' .. event)
    end
    client.receiveCall = function(data)
      packets = packets + 1
      sizes = sizes .. #data .. ' '
      if packets == 1 then error('receive call boom ' .. #data) end
    end
    Client.Connect(client, '127.0.0.1:)" + std::to_string(server.port()) + R"(')
  )");
  app.Launch();
  // Only the first packet's callback raises, so a count of 2 shows that the second was delivered
  // after the error.
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("packets") == "2"; })) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"event call boom 1/"})) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"receive call boom 9"})) << app.LogText();
  // Both packets whole, header included, in order: the failed call cost nothing.
  EXPECT_EQ(app.Eval("sizes"), "9 11 ");
  EXPECT_EQ(app.Eval("events"), "1");
  ExpectFramesGoOn(app);
  app.Run("CS.Vorn.NetWorkClient.Remove(client)");
}

// An update server that has nothing newer: the check goes straight to its end.
class NothingNewServer {
 public:
  NothingNewServer() {
    // Both revision files answer "0", which is not above what the app has, so no download follows.
    server_.Get("/up/(src|res)_revision", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0", "text/plain");
    });
    server_.set_keep_alive_max_count(1);  // no idle connection holds up the stop
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so definitions() can name it. The constructor
    // then waits until the server runs, so that the destructor's stop() meets a running server.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~NothingNewServer() {
    // stop() makes listen_after_bind return, which ends the thread. Without the stop the join
    // would wait for good, and without the join the destruction of a running thread would end the
    // program.
    server_.stop();
    thread_.join();
  }
  std::string definitions() const { return "sHotUrl:http://127.0.0.1:" + std::to_string(port_) + "/up\r\n"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST(LuaErrors, RaisingHotUpdateEndCallIsLoggedAndTheNextCheckStillEnds) {
  NothingNewServer server;
  ScriptedApp app(R"(
    ends = 0
    hot = CS.Vorn.HotUpdateController.Builder()
    hot.endCall = function()
      ends = ends + 1
      error('end call boom ' .. ends)
    end
    hot:StartHotCheck()
  )", server.definitions());
  app.Launch();
  ASSERT_TRUE(app.WaitForLog(LogType::Exception, {"end call boom 1"})) << app.LogText();
  // This script sets no endCall, yet "end call boom 2" is expected: the callback given to the
  // first builder has to be still in place for the second check.
  app.Run("hot = CS.Vorn.HotUpdateController.Builder(); hot:StartHotCheck()");
  ASSERT_TRUE(app.WaitForLog(LogType::Exception, {"end call boom 2"})) << app.LogText();
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingInOutEndCallIsLogged) {
  NothingNewServer server;
  ScriptedApp app(R"(
    hot = CS.Vorn.HotUpdateController.Builder()
    hot:StartCheckInOut(function() inOutEnded = true; error('in/out end boom') end)
  )", server.definitions());
  app.Launch();
  // The flag is set before the error, so the log line and the flag together show one call that ran
  // up to its last statement.
  ASSERT_TRUE(app.WaitForLog(LogType::Exception, {"in/out end boom"})) << app.LogText();
  EXPECT_EQ(app.Eval("inOutEnded"), "true");
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingCheckCallDoesNotStopTheUpdateFromEnding) {
  NothingNewServer server;
  // The stage is noted before the callback raises, so `stages` lists the calls that were made, not
  // those that succeeded. endCall does not raise here and marks the end of the update.
  ScriptedApp app(R"(
    stages = ''
    hot = CS.Vorn.HotUpdateController.Builder()
    hot.checkCall = function(stage, done, count, text)
      stages = stages .. stage .. ' '
      error('check call boom at stage ' .. stage)
    end
    hot.endCall = function() ended = true end
    hot:StartHotCheck()
  )", server.definitions());
  app.Launch();
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("ended") == "true"; }, 5000)) << app.LogText();
  EXPECT_TRUE(app.Logged(LogType::Exception, {"checkCall failed at stage 1", "check call boom at stage 1"}))
      << app.LogText();
  // Every stage was still reported, each to a callback that raised.
  EXPECT_EQ(app.Eval("stages"), "1 3 8 ");
  ExpectFramesGoOn(app);
}

TEST(LuaErrors, RaisingDownloadCallbackReachesTheCallingScript) {
  NothingNewServer server;
  ScriptedApp app(R"(
    local url = CS.Vorn.AppMgr.Inst.HotURL .. '/src_revision'
    node = CS.Vorn.DownloadController.Builder(url, CS.Vorn.AppMgr.PersistentDataPath .. 'got', true)
  )", server.definitions());
  app.Launch();
  // The download has to be finished first. On a finished node, Download calls its callback at
  // once, inside the call made by the script, and that is what the next step relies on.
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("node.IsDone") == "true"; })) << app.LogText();
  app.Run("ok, err = pcall(function() node:Download(function(state) error('download call boom: ' .. state) end) end)");
  // Here the error has a Lua caller to return to: it passes through Download into the pcall
  // instead of going to the log as in the other tests.
  EXPECT_EQ(app.Eval("ok"), "false");
  EXPECT_NE(app.Eval("err").find("download call boom: Download is Done"), std::string::npos) << app.Eval("err");
  ExpectFramesGoOn(app);
}

using VornTest::WriteBundle;

TEST(LuaErrors, RaisingBundleLoadCallbackIsLoggedAndTheOtherCallbacksStillRun) {
  // Both requests name the same bundle, so two callbacks wait for one load. The first raises after
  // counting, and the second has to be called all the same.
  ScriptedApp app(R"(
    loaded = 0
    local rm = CS.Vorn.ResourcesManager.Inst
    rm:LoadMainfest()
    rm:LoadABAsync('ui.ab', function(ab) loaded = loaded + 1; error('bundle call boom ' .. ab.name) end)
    rm:LoadABAsync('ui.ab', function(ab) loaded = loaded + 1; secondName = ab.name end)
  )");
  // The bundle named Android carries the manifest that lists ui.ab. Both files must be in place
  // before Launch, because main reads the manifest as it starts.
  WriteBundle(app.streamingAssets() / "Res" / "Android",
              {{"BundleManifest", R"({"bundles": [{"name": "ui.ab"}]})"}});
  WriteBundle(app.streamingAssets() / "Res" / "ui.ab", {{"title.txt", "hello"}});
  app.Launch();
  ASSERT_TRUE(app.RunUntil([&] { return app.Eval("loaded") == "2"; }, 2000)) << app.LogText();
  // This error is logged as Error with the name DoLoadedCallFun, where most other callbacks in
  // these tests log an Exception.
  EXPECT_TRUE(app.Logged(LogType::Error, {"DoLoadedCallFun", "bundle call boom ui.ab"})) << app.LogText();
  EXPECT_EQ(app.Eval("secondName"), "ui.ab");
  ExpectFramesGoOn(app);
}

}  // namespace

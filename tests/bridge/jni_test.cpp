// The bridge against a real Java VM: the test classes under java/ play the Android side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BridgeApp.h"
#include "bridge/AndroidSides.h"
#include "bridge/DesktopAndroidSide.h"
#include "bridge/GameHelperBridge.h"
#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"

namespace {

using Vorn::Exclude::GameHelperBridge;
using Vorn::Exclude::GameHelperSdk;
using VornTest::BridgeApp;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTestBridge = "com.vorn.test.TestBridge";

// One VM per process, started as the host starts one on desktop.
JavaVM* Vm() {
  // A function static starts the VM on the first call and gives the same one afterwards. JNI does
  // not support a second VM in the process, so the tests share it, and Java statics such as the
  // constructed count carry over from test to test.
  static JavaVM* vm = Vorn::Exclude::StartJavaVm(VORN_TEST_JAVA_CLASSES);
  return vm;
}

JNIEnv* Env() { return Vorn::Exclude::AttachedEnv(Vm()); }

// Returns a local reference that the caller must delete. The test thread does not return to Java
// between calls, so references left alone would pile up until it detaches.
jclass TestClass(JNIEnv* env) {
  jclass cls = env->FindClass("com/vorn/test/TestBridge");
  if (!cls) {
    // FindClass leaves an exception pending when it fails. ExceptionDescribe prints and clears it
    // before the C++ error goes up.
    env->ExceptionDescribe();
    throw std::runtime_error("com.vorn.test.TestBridge is not on the class path");
  }
  return cls;
}

std::string StaticText(const char* method) {
  JNIEnv* env = Env();
  jclass cls = TestClass(env);
  auto text = static_cast<jstring>(env->CallStaticObjectMethod(cls, env->GetStaticMethodID(cls, method, "()Ljava/lang/String;")));
  const char* chars = env->GetStringUTFChars(text, nullptr);
  // Copied here because chars is valid just until ReleaseStringUTFChars.
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(cls);
  return out;
}

int StaticInt(const char* method) {
  JNIEnv* env = Env();
  jclass cls = TestClass(env);
  const int value = env->CallStaticIntMethod(cls, env->GetStaticMethodID(cls, method, "()I"));
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(cls);
  return value;
}

// What the Java side recorded since the last look: "method:arg|method:arg".
std::string TakeCalls() { return StaticText("takeCalls"); }

// A launched app whose Android side is the JVM, the class named by "Android" being
// `className`; the package folder is the app's read-only data directory.
struct JniApp {
  // Order matters. The app member already exists, so its folders can be written. The class name,
  // the JNI side and the package folder must be in place before Launch, because the start-up reads
  // main.lua through Java. The closing TakeCalls throws away what the start-up recorded, so a test
  // begins with an empty record.
  explicit JniApp(const char* className = kTestBridge) {
    VornTest::TestApp::Write(app.app.resources() / "Android.txt", className);
    GameHelperBridge::UseAndroidSide(Vorn::Exclude::MakeJniAndroidSide(Vm()));
    JNIEnv* env = Env();
    jclass cls = TestClass(env);
    jstring dir = env->NewStringUTF(app.app.streamingAssets().c_str());
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "setPackageDir", "(Ljava/lang/String;)V"), dir);
    env->DeleteLocalRef(dir);
    env->DeleteLocalRef(cls);
    app.Launch();
    TakeCalls();
  }
  void UseClass(const char* className) {
    VornTest::TestApp::Write(app.app.resources() / "Android.txt", className);
    // The bridge keeps the class name it has read, so rewriting the file has no effect until the
    // name is forgotten.
    GameHelperBridge::ForgetClassName();
  }
  BridgeApp app{"launched = true"};
};

TEST(JniBridge, AClassPathChoosesAVmOfTheHostsOwnAndNoneTheDesktopSide) {
  Vm();
  EXPECT_NE(dynamic_cast<Vorn::Exclude::JniAndroidSide*>(Vorn::Exclude::ChooseAndroidSide(VORN_TEST_JAVA_CLASSES).get()),
            nullptr);
  // A VM is already running in this process, yet an empty class path still gives the desktop side:
  // a VM counts here once it is handed over.
  EXPECT_NE(dynamic_cast<Vorn::Exclude::DesktopAndroidSide*>(Vorn::Exclude::ChooseAndroidSide("").get()), nullptr);
  // A handed VM wins over any setting.
  Vorn::Exclude::HandJavaVm(Vm());
  EXPECT_NE(dynamic_cast<Vorn::Exclude::JniAndroidSide*>(Vorn::Exclude::ChooseAndroidSide("").get()), nullptr);
  Vorn::Exclude::HandJavaVm(nullptr);
}

TEST(JniBridge, TheStartUpReadsThePackageThroughJava) {
  JniApp t;
  EXPECT_TRUE(t.app.Eval<bool>("launched"));
}

TEST(JniBridge, EveryWrapperCallsItsJavaMethodWithTheArgument) {
  JniApp t;
  GameHelperBridge bridge;
  bridge.NSInit("i");
  // Stored first because the order in which EXPECT_EQ evaluates its arguments is not fixed, and
  // constructedCount must be read after the call for the two numbers to match.
  const auto message = bridge.NSMessage("m");
  EXPECT_EQ(message, "instance calls 1, constructed " + std::to_string(StaticInt("constructedCount")));
  EXPECT_EQ(bridge.NSReadAssetFile("a/b.txt"), "text of a/b.txt");
  // 0x00 and 0xFF show that the bytes neither stop at a zero nor pass through a text decoding.
  EXPECT_EQ(bridge.NSReadAssetFileByByte("ab"), (Bytes{0x00, 0xFF, 'a', 'b'}));
  EXPECT_EQ(bridge.NSRequestSdkLogin("{\"x\":1}"), "{\"x\":1}");
  EXPECT_TRUE(bridge.NSLogin("l"));
  EXPECT_EQ(bridge.NSRequestSdkSwitchAccount("rs"), "NSRequestSdkSwitchAccount:rs");
  EXPECT_TRUE(bridge.NSSwitchAccount("s"));
  // A Java null becomes an empty optional, which differs from an empty string.
  EXPECT_EQ(bridge.NSRequestSdkLogout("rl"), std::nullopt);
  EXPECT_EQ(bridge.NSRequestSdkExit("re"), "NSRequestSdkExit:re");
  // Reading the record also clears it, so the second check below lists just the two calls made
  // after this one.
  EXPECT_EQ(TakeCalls(),
            "NSInit:i|NSMessage:m|NSReadAssetFile:a/b.txt|NSReadAssetFileByByte:ab|NSRequestSdkLogin:echo|NSLogin:l|"
            "NSRequestSdkSwitchAccount:rs|NSSwitchAccount:s|NSRequestSdkLogout:rl|NSRequestSdkExit:re");
  EXPECT_TRUE(bridge.NSExit("e"));
  bridge.NSExcFunction("run this");
  EXPECT_EQ(TakeCalls(), "NSExit:e|NSExcFunction:run this");
  EXPECT_EQ(bridge.NSReadAssetFile("missing"), std::nullopt);
  EXPECT_EQ(bridge.NSReadAssetFileByByte("missing"), std::nullopt);
}

// A missing asset is null on the Java side; a script gets nil for its bytes, and "" for its text.
TEST(JniBridge, AMissingAssetReachesScriptsAsNilBytes) {
  JniApp t;
  EXPECT_TRUE(t.app.Eval<bool>("GameHelper.readAssetFileByByte('missing') == nil"));
  // The length is given because the text starts with a zero byte. The literal is split after xFF
  // since a and b are hex digits and would be read as part of the escape.
  EXPECT_EQ(t.app.Eval<std::string>("GameHelper.readAssetFileByByte('ab')"), std::string("\0\xFF" "ab", 4));
  EXPECT_EQ(t.app.Eval<std::string>("GameHelper.readAssetFile('missing')"), "");
  TakeCalls();
}

TEST(JniBridge, EachCallIsOnAFreshInstanceAndLeavesNoReferenceBehind) {
  JniApp t;
  const int before = StaticInt("constructedCount");
  GameHelperBridge bridge;
  EXPECT_EQ(bridge.NSMessage("1"), "instance calls 1, constructed " + std::to_string(before + 1));
  EXPECT_EQ(bridge.NSMessage("2"), "instance calls 1, constructed " + std::to_string(before + 2));
  // Thousands of calls, failing ones included: every instance becomes garbage.
  for (int i = 0; i < 3000; ++i) {
    bridge.NSReadAssetFileByByte("x");
    EXPECT_ANY_THROW(bridge.NSLogout("no"));
  }
  // The loop makes two calls per round, 6000 in total. A reference kept by the host, local or
  // global, would keep its instance alive and show up in this count.
  EXPECT_EQ(StaticInt("liveInstances"), 0);
}

TEST(JniBridge, AJavaExceptionBecomesAnErrorWithItsText) {
  JniApp t;
  GameHelperBridge bridge;
  try {
    bridge.NSLogout("{\"why\":1}");
    FAIL() << "expected the Java exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "AndroidCall: class \"com.vorn.test.TestBridge\" threw in \"NSLogout\": "
                 "java.lang.IllegalStateException: logout refused: {\"why\":1}");
  }
  EXPECT_TRUE(bridge.NSLogin("after")) << "the VM is clear again";
  // A script sees it as a Lua error.
  EXPECT_NE(t.app.Eval<std::string>("select(2, pcall(GameHelper.sdkLogout, 'x'))").find("logout refused: x"),
            std::string::npos);
}

struct BadCall {
  const char* className;
  const char* method;
  const char* expected;  // part of the error
};

TEST(JniBridge, AMissingClassMethodOrConstructorIsAnError) {
  JniApp t;
  // AndroidCall without a type argument asks for a void method, hence the V at the end of the
  // signature in the last two cases.
  const BadCall cases[] = {
      {"com.vorn.test.NoSuchClass", "NSInit", "class \"com.vorn.test.NoSuchClass\" was not found: java.lang.NoClassDefFoundError"},
      {"com.vorn.test.NoDefaultConstructor", "NSInit", "has no public no-argument constructor: java.lang.NoSuchMethodError"},
      {"com.vorn.test.ThrowingConstructor", "NSInit",
       "could not be created: java.lang.UnsupportedOperationException: no bridge on this device"},
      {kTestBridge, "NSNoSuchMethod", "has no method \"NSNoSuchMethod\" with signature (Ljava/lang/String;)V"},
      // NSMessage returns a String: asked for a void method, it is not there.
      {kTestBridge, "NSMessage", "has no method \"NSMessage\" with signature (Ljava/lang/String;)V"},
  };
  for (const BadCall& c : cases) {
    t.UseClass(c.className);
    try {
      GameHelperBridge::AndroidCall(c.method, {"x"});
      // ADD_FAILURE lets the loop go on to the other cases, where FAIL would return from the test.
      ADD_FAILURE() << c.className << "." << c.method << " did not fail";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  t.UseClass(kTestBridge);
  const int constructed = StaticInt("constructedCount");
  // The type argument sets the return type in the signature that is looked up. NSInit returns
  // void, so it is not found as a String method. The lookup comes before the constructor runs,
  // which is why the count stays the same.
  EXPECT_ANY_THROW(GameHelperBridge::AndroidCall<std::string>("NSInit", {"x"}));
  EXPECT_EQ(StaticInt("constructedCount"), constructed) << "a call that cannot be made creates no instance";
  EXPECT_ANY_THROW(GameHelperBridge::AndroidCall<Bytes>("NSMessage", {"x"}));
  EXPECT_EQ(GameHelperBridge::AndroidCall<std::string>("NSMessage", {"x"}).has_value(), true);
}

// On a device the bridge class comes from the app's class loader; here, the system one.
TEST(JniBridge, AClassLoaderFindsTheBridgeClass) {
  JniApp t;
  JNIEnv* env = Env();
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jobject loader = env->CallStaticObjectMethod(
      loaderClass, env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;"));
  GameHelperBridge::UseAndroidSide(Vorn::Exclude::MakeJniAndroidSide(Vm(), loader));
  // The calls below run after this reference is gone, so the side has to hold the loader by a
  // reference of its own.
  env->DeleteLocalRef(loader);
  env->DeleteLocalRef(loaderClass);

  EXPECT_EQ(GameHelperBridge::AndroidCall<std::string>("NSRequestSdkExit", {"l"}), "NSRequestSdkExit:l");
  t.UseClass("com.vorn.test.Missing");
  try {
    GameHelperBridge::AndroidCall("NSInit", {"x"});
    FAIL() << "expected an error for the missing class";
  } catch (const std::runtime_error& e) {
    // A loader reports ClassNotFoundException with the dotted name, where FindClass gave
    // NoClassDefFoundError, so this text shows that the loader was asked.
    EXPECT_NE(std::string(e.what()).find("java.lang.ClassNotFoundException: com.vorn.test.Missing"), std::string::npos)
        << e.what();
  }
}

TEST(JniBridge, TextCrossesUnchanged) {
  JniApp t;
  GameHelperBridge bridge;
  // The emoji and the zero byte are where JNI's modified UTF-8 differs from UTF-8: it writes the
  // emoji as two surrogates of three bytes each, not as four bytes, and the zero as two bytes. The
  // length 3 keeps the C++ string from ending at that zero.
  for (const std::string& text : {std::string("登录 ✓"), std::string("emoji \xF0\x9F\x98\x80 outside the BMP"),
                                  std::string("a\0b", 3), std::string()}) {
    EXPECT_EQ(bridge.NSRequestSdkLogin(text), text);
  }
  // Bytes that are not UTF-8 arrive as U+FFFD, as Java decodes them.
  EXPECT_EQ(bridge.NSRequestSdkLogin("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(JniBridge, TheJavaSideReportsThroughEngineMessagesFromAnyThread) {
  JniApp t;
  t.app.Run(R"(
    got = {}
    function LuaReceiveSdkLoginCall(json) got[#got + 1] = 'login ' .. json end
    function GameHelper.LuaReceiveSdkSwitchAccountCall(json) got[#got + 1] = 'switch ' .. json end
    function LuaReceiveSdkExitCall(json) got[#got + 1] = 'exit [' .. json .. ']' end
    function LuaReceiveSdkAnyMessageCall(json) got[#got + 1] = 'any ' .. json end
  )");
  t.app.Run("GameHelper.sdkLogin('{\"n\":1}') GameHelper.sdkSwitchAccount('{\"who\":\"玩家\"}')");
  GameHelperBridge::AndroidCall("NSNullMessages", {"x"});
  // The messages are handled while frames run, not inside the calls above, so the test runs frames
  // until four have arrived.
  EXPECT_TRUE(t.app.app.player().RunUntil([&] { return t.app.Eval<int>("#got") >= 4; }, 600));
  EXPECT_EQ(t.app.Eval<std::vector<std::string>>("got"),
            (std::vector<std::string>{"login {\"uid\":\"j1\",\"from\":{\"n\":1}}", "switch {\"who\":\"玩家\"}",
                                      "exit []",
                                      "any NativeHost.sendMessage: objectName and methodName must not be null"}));
}

// The agent of each routed call answers first; the Java side is reached only past it.
TEST(JniBridge, AgentsAnswerFirst) {
  JniApp t;
  GameHelperSdk& sdk = t.app.Sdk();
  // agent is a pointer to a member, so one loop can set a different agent of sdk for each row.
  // javaAnswer is nullptr where the Java answer is not compared: the text from NSMessage holds a
  // count that changes with each instance.
  struct TextCase {
    const char* luaName;
    GameHelperSdk::TextAgent GameHelperSdk::*agent;
    const char* javaAnswer;  // what the call gives past the agent
  };
  const TextCase texts[] = {
      {"sdkMessage", &GameHelperSdk::nativeMessageAgent, nullptr},
      {"requestSdkLogin", &GameHelperSdk::nativeRequestLoginAgent, "q"},
      {"requestSdkSwitchAccount", &GameHelperSdk::nativeRequestSwitchAccountAgent, "NSRequestSdkSwitchAccount:q"},
      {"requestSdkLogout", &GameHelperSdk::nativeRequestLogoutAgent, ""},
      {"requestSdkExit", &GameHelperSdk::nativeRequestExitAgent, "NSRequestSdkExit:q"},
  };
  for (const TextCase& c : texts) {
    const std::string call = std::string("GameHelper.") + c.luaName + "('q')";
    // A null, an empty and a blank text count as no answer, and the call goes on to Java. The
    // blank one ends with U+3000, the ideographic space, so blank is not limited to ASCII.
    for (const std::optional<std::string>& ignored : {std::optional<std::string>(), std::optional<std::string>(""),
                                                      std::optional<std::string>("  \t\r\n\xE3\x80\x80")}) {
      sdk.*c.agent = [ignored](const std::string&) { return ignored; };
      const std::string answer = t.app.Eval<std::string>(call);
      if (c.javaAnswer) {
        EXPECT_EQ(answer, c.javaAnswer) << c.luaName;
      }
      EXPECT_NE(TakeCalls(), "") << c.luaName << " did not reach Java past \"" << ignored.value_or("null") << "\"";
    }
    sdk.*c.agent = [](const std::string& json) { return std::optional<std::string>("agent " + json); };
    EXPECT_EQ(t.app.Eval<std::string>(call), "agent q") << c.luaName;
    EXPECT_EQ(TakeCalls(), "") << c.luaName;
  }

  struct BoolCase {
    const char* luaName;
    GameHelperSdk::BoolAgent GameHelperSdk::*agent;
    const char* javaMethod;
  };
  const BoolCase bools[] = {
      {"InitPlatfrom", &GameHelperSdk::nativeInitAgent, "NSInit"},
      {"sdkLogin", &GameHelperSdk::nativeLoginAgent, "NSLogin"},
      {"sdkSwitchAccount", &GameHelperSdk::nativeSwitchAccountAgent, "NSSwitchAccount"},
      {"sdkExit", &GameHelperSdk::nativeExitAgent, "NSExit"},
  };
  // For these agents the bool decides: false passes the call on to Java with its argument, true
  // ends it before Java.
  for (const BoolCase& c : bools) {
    const std::string call = std::string("GameHelper.") + c.luaName + "('b')";
    sdk.*c.agent = [](const std::string&) { return false; };
    t.app.Run(call);
    EXPECT_EQ(TakeCalls(), std::string(c.javaMethod) + ":b");
    sdk.*c.agent = [](const std::string&) { return true; };
    t.app.Run(call);
    EXPECT_EQ(TakeCalls(), "") << c.luaName;
  }
  // Logout is kept out of the loop because its Java method throws, so the run with a false agent
  // has to expect an error.
  sdk.nativeLogoutAgent = [](const std::string&) { return true; };
  t.app.Run("GameHelper.sdkLogout('b')");  // the Java method would throw
  EXPECT_EQ(TakeCalls(), "");
  sdk.nativeLogoutAgent = [](const std::string&) { return false; };
  EXPECT_ANY_THROW(t.app.Run("GameHelper.sdkLogout('b')"));
  EXPECT_EQ(TakeCalls(), "NSLogout:b");

  // The file readers and excFunction have no agent.
  EXPECT_EQ(t.app.Eval<std::string>("GameHelper.readAssetFile('r')"), "text of r");
  EXPECT_EQ(t.app.Eval<std::string>("GameHelper.excFunction('e')"), "");
  EXPECT_EQ(TakeCalls(), "NSReadAssetFile:r|NSExcFunction:e");
  t.app.Frames(2);
}

}  // namespace

// The JVM is not built for the race detector: what its own code does with its memory and
// locks is outside what the detector can judge. Races in host code stay reported.
extern "C" const char* __tsan_default_suppressions() {
  // One suppression per line, as type:pattern. called_from_lib ignores intercepted functions
  // called from the library, and race drops reports that have the library in a stack.
  return "called_from_lib:libjvm.so\n"
         "race:libjvm.so\n";
}

// The leak check at exit cannot walk a process with a live JVM (its threads and guard
// pages), so the process ends without it; the other bridge suites keep the leak check.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // _exit runs neither exit handlers nor stdio flushing, so buffered test output would be lost
  // without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(result);
}

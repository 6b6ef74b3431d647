#pragma once
// The Android side over JNI: every call creates a fresh instance of the named class with
// its no-argument constructor and calls the named instance method with String arguments
// (signature "(Ljava/lang/String;...)" then V, Ljava/lang/String; or [B). A Java exception
// becomes std::runtime_error carrying the exception's text, after which the VM is clear
// again. Every local reference a call makes is released before it returns. Strings cross
// as UTF-16, so every character, supplementary ones and NUL included, arrives unchanged.
// Main thread only.
#include <map>
#include <memory>
#include <string>

#include <jni.h>

#include "bridge/AndroidSide.h"

namespace Vorn::Exclude {

class JniAndroidSide final : public AndroidSide {
 public:
  // `classLoader` (may be null) finds the bridge class instead of the VM's system class
  // loader: on a device, the app's loader. The side keeps a global reference to it.
  explicit JniAndroidSide(JavaVM* vm, jobject classLoader = nullptr);
  ~JniAndroidSide() override;
  JniAndroidSide(const JniAndroidSide&) = delete;
  JniAndroidSide& operator=(const JniAndroidSide&) = delete;

  void CallVoid(std::string_view className, std::string_view method, const std::vector<std::string>& args) override;
  std::optional<std::string> CallString(std::string_view className, std::string_view method,
                                        const std::vector<std::string>& args) override;
  std::optional<std::vector<std::uint8_t>> CallBytes(std::string_view className, std::string_view method,
                                                     const std::vector<std::string>& args) override;

 private:
  struct Call;
  enum class Returns { Void = 0, String = 1, Bytes = 2 };
  // A class found once, with its constructor and the methods looked up so far (by result
  // kind, then name). Method and class identities stay valid while the class is held.
  struct ClassEntry {
    jclass cls = nullptr;  // global reference
    jmethodID constructor = nullptr;
    mutable std::map<std::string, jmethodID, std::less<>> methods[3];
  };
  const ClassEntry& ClassOf(JNIEnv* env, std::string_view className);
  jmethodID MethodOf(JNIEnv* env, const ClassEntry& entry, std::string_view className, std::string_view method,
                     std::size_t argc, Returns returns);

  JavaVM* vm_;
  jobject classLoader_ = nullptr;  // global reference or null
  std::map<std::string, ClassEntry, std::less<>> classes_;
};

// Registers NativeHost.sendMessage (the Java side's way to send an engine message) on the
// class com.vorn.host.NativeHost as `env` finds it. False, with a warning in the engine
// log, when the class is not there; the VM is left without a pending exception.
bool RegisterNativeHost(JNIEnv* env);

std::unique_ptr<AndroidSide> MakeJniAndroidSide(JavaVM* vm, jobject classLoader = nullptr);

}  // namespace Vorn::Exclude

/*
 * Calls Java methods by class and method name through JNI, and lets Java send engine messages
 * back. For each call a Call object attaches the thread, opens a local frame, resolves the method,
 * creates a fresh instance and converts the arguments; the public functions then invoke the
 * method, check for an exception and copy out the result before the frame closes. Classes and
 * one-argument methods are cached in the JniAndroidSide. Java exceptions from a call become
 * std::runtime_error, and a std::exception raised while sending a message becomes a Java
 * exception.
 */
#include "bridge/JniAndroidSide.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/JavaVm.h"
#include "engine/Debug.h"
#include "engine/Messages.h"
#include "util/Utf.h"

namespace Vorn::Exclude {
namespace {

constexpr int kLocalFrameCapacity = 16;

// Releases every local reference made inside it, whatever way the scope is left.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env) : env_(env) {
    // A failed push leaves a Java exception pending, which must be cleared before the thread goes
    // on with JNI. As the constructor throws, the destructor does not run and pops nothing.
    if (env_->PushLocalFrame(kLocalFrameCapacity) != JNI_OK) {
      env_->ExceptionClear();
      throw std::runtime_error("AndroidCall: the Java VM is out of local references");
    }
  }
  ~LocalFrame() { env_->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* env_;
};

// Goes through UTF-16 because JNI's own UTF functions use a modified UTF-8, which encodes the zero
// character and characters beyond U+FFFF differently. The text must not be null; its length counts
// UTF-16 units, not characters.
std::string ToUtf8(JNIEnv* env, jstring text) {
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  return Utf::Utf16ToUtf8(units);
}

// The explicit length lets zero characters inside the text survive. On failure NewString returns
// null with an exception pending, which the caller has to check.
jstring ToJava(JNIEnv* env, std::string_view text) {
  const std::u16string units = Utf::Utf8ToUtf16(text);
  return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

// The pending exception's text (its toString()), clearing it. Empty when none is pending.
std::string TakeException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (!thrown) return std::string();
  // FindClass and GetMethodID must not be called with an exception pending, so the original is
  // cleared first.
  env->ExceptionClear();
  std::string text = "a Java exception";
  jclass throwable = env->FindClass("java/lang/Throwable");
  jmethodID toString = throwable ? env->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
  if (toString) {
    auto described = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
    // When toString() itself throws or returns null, the general text set above is kept.
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else if (described) {
      text = ToUtf8(env, described);
    }
  } else {
    env->ExceptionClear();
  }
  return text;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// FindClass wants slashes, so "com.vorn.host.NativeHost" becomes "com/vorn/host/NativeHost". A
// class loader's loadClass takes the dotted name, so that path does not use this.
std::string JniName(std::string_view className) {
  std::string name(className);
  for (char& c : name) {
    if (c == '.') c = '/';
  }
  return name;
}

void JNICALL SendMessageFromJava(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring message) {
  if (!objectName || !methodName) {
    // ThrowNew only leaves the exception pending; Java sees it once this function returns.
    if (jclass npe = env->FindClass("java/lang/NullPointerException")) {
      env->ThrowNew(npe, "NativeHost.sendMessage: objectName and methodName must not be null");
    }
    return;
  }
  // No C++ exception may cross back into the VM.
  try {
    Engine::SendMessage(ToUtf8(env, objectName), ToUtf8(env, methodName),
                        message ? ToUtf8(env, message) : std::string());
  } catch (const std::exception& e) {
    if (jclass error = env->FindClass("java/lang/RuntimeException")) env->ThrowNew(error, e.what());
  }
}

}  // namespace

// One call: the frame that owns its local references, the instance, the method.
struct JniAndroidSide::Call {
  Call(JniAndroidSide& side, std::string_view className, std::string_view method, const std::vector<std::string>& args,
       Returns returns)
      : env(AttachedEnv(side.vm_)), frame(env), className(className), method(method) {
    // The method first: a call that cannot be made runs no constructor.
    const ClassEntry& entry = side.ClassOf(env, className);
    methodId = side.MethodOf(env, entry, className, method, args.size(), returns);
    instance = env->NewObject(entry.cls, entry.constructor);
    Check("could not be created");
    values.reserve(args.size());
    for (const std::string& arg : args) {
      // Each new string is a local reference owned by the frame. Checking after every conversion
      // keeps a pending exception from reaching the next JNI call.
      values.push_back(jvalue{.l = ToJava(env, arg)});
      Check("could not receive an argument of", method);
    }
  }

  // Throws when the last JNI step left an exception; the message is built only then.
  void Check(const char* what, std::string_view subject = {}) {
    if (!env->ExceptionCheck()) return;
    std::string message = "AndroidCall: class " + Quoted(className) + " " + what;
    if (!subject.empty()) message += " " + Quoted(subject);
    // TakeException also clears the Java exception, so the thread can use JNI again once the C++
    // one is caught.
    throw std::runtime_error(message + ": " + TakeException(env));
  }
  void CheckCall() { Check("threw in", method); }

  // Members are built in declaration order, and frame needs env. Because frame is complete before
  // the constructor's body runs, a throw from that body still closes it.
  JNIEnv* env;
  LocalFrame frame;
  std::string_view className;
  std::string_view method;
  jobject instance = nullptr;
  jmethodID methodId = nullptr;
  std::vector<jvalue> values;
};

JniAndroidSide::JniAndroidSide(JavaVM* vm, jobject classLoader) : vm_(vm) {
  JNIEnv* env = AttachedEnv(vm_);
  // The side holds a global reference of its own, so it does not depend on how long the caller
  // keeps the one passed in.
  if (classLoader) classLoader_ = env->NewGlobalRef(classLoader);
  RegisterNativeHost(env);
}

JniAndroidSide::~JniAndroidSide() {
  // Uses GetEnv because AttachedEnv could attach the thread or throw out of a destructor; without
  // an environment the global references are left as they are.
  JNIEnv* env = nullptr;
  if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
  for (auto& [name, entry] : classes_) env->DeleteGlobalRef(entry.cls);
  if (classLoader_) env->DeleteGlobalRef(classLoader_);
}

// Only a class with a usable constructor enters the cache, so a failed lookup is tried again on
// the next call.
const JniAndroidSide::ClassEntry& JniAndroidSide::ClassOf(JNIEnv* env, std::string_view className) {
  if (auto it = classes_.find(className); it != classes_.end()) return it->second;
  jclass found = nullptr;
  if (classLoader_) {
    jclass loaderClass = env->GetObjectClass(classLoader_);
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (loadClass) found = static_cast<jclass>(env->CallObjectMethod(classLoader_, loadClass, ToJava(env, className)));
  } else {
    found = env->FindClass(JniName(className).c_str());
  }
  std::string thrown = TakeException(env);
  if (!thrown.empty() || !found) {
    throw std::runtime_error("AndroidCall: class " + Quoted(className) + " was not found: " + thrown);
  }
  jmethodID constructor = env->GetMethodID(found, "<init>", "()V");
  thrown = TakeException(env);
  if (!thrown.empty() || !constructor) {
    throw std::runtime_error("AndroidCall: class " + Quoted(className) + " has no public no-argument constructor: " +
                             thrown);
  }
  ClassEntry entry;
  // The global reference outlasts the caller's local frame and keeps the class loaded; unloading
  // it would invalidate the cached constructor and method IDs.
  entry.cls = static_cast<jclass>(env->NewGlobalRef(found));
  entry.constructor = constructor;
  return classes_.emplace(std::string(className), std::move(entry)).first->second;
}

jmethodID JniAndroidSide::MethodOf(JNIEnv* env, const ClassEntry& entry, std::string_view className,
                                   std::string_view method, std::size_t argc, Returns returns) {
  static constexpr const char* kReturnCodes[] = {"V", "Ljava/lang/String;", "[B"};
  auto& known = entry.methods[static_cast<int>(returns)];
  const bool cacheable = argc == 1;  // every bridge method takes one string
  // The cache key is the name within one return kind, without the argument count, so other counts
  // bypass it; otherwise they could find the wrong overload.
  if (cacheable) {
    if (auto it = known.find(method); it != known.end()) return it->second;
  }
  // One argument with Returns::Bytes gives "(Ljava/lang/String;)[B"; no arguments with
  // Returns::Void give "()V".
  std::string signature = "(";
  for (std::size_t i = 0; i < argc; ++i) signature += "Ljava/lang/String;";
  signature += ")";
  signature += kReturnCodes[static_cast<int>(returns)];
  jmethodID id = env->GetMethodID(entry.cls, std::string(method).c_str(), signature.c_str());
  const std::string thrown = TakeException(env);
  if (!thrown.empty() || !id) {
    throw std::runtime_error("AndroidCall: class " + Quoted(className) + " has no method " + Quoted(method) +
                             " with signature " + signature + ": " + thrown);
  }
  if (cacheable) known.emplace(std::string(method), id);
  return id;
}

void JniAndroidSide::CallVoid(std::string_view className, std::string_view method,
                              const std::vector<std::string>& args) {
  Call call(*this, className, method, args, Returns::Void);
  call.env->CallVoidMethodA(call.instance, call.methodId, call.values.data());
  call.CheckCall();
}

std::optional<std::string> JniAndroidSide::CallString(std::string_view className, std::string_view method,
                                                      const std::vector<std::string>& args) {
  Call call(*this, className, method, args, Returns::String);
  auto result = static_cast<jstring>(call.env->CallObjectMethodA(call.instance, call.methodId, call.values.data()));
  // After an exception the result has no meaning, so the check comes before the null test; a null
  // that passes it is Java's real answer.
  call.CheckCall();
  if (!result) return std::nullopt;
  return ToUtf8(call.env, result);
}

std::optional<std::vector<std::uint8_t>> JniAndroidSide::CallBytes(std::string_view className, std::string_view method,
                                                                   const std::vector<std::string>& args) {
  Call call(*this, className, method, args, Returns::Bytes);
  auto result = static_cast<jbyteArray>(call.env->CallObjectMethodA(call.instance, call.methodId, call.values.data()));
  call.CheckCall();
  if (!result) return std::nullopt;
  // The bytes are copied because the array reference ends with the call's frame. An empty array
  // gives an empty vector, not nullopt.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(call.env->GetArrayLength(result)));
  call.env->GetByteArrayRegion(result, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  return bytes;
}

bool RegisterNativeHost(JNIEnv* env) {
  // The constructor calls this outside any Call, so the class reference needs a frame of its own.
  LocalFrame frame(env);
  jclass host = env->FindClass("com/vorn/host/NativeHost");
  if (!host) {
    env->ExceptionClear();
    Engine::Debug::LogWarning(
        "Java bridge: class \"com.vorn.host.NativeHost\" is not on the class path; the Java side cannot send engine "
        "messages");
    return false;
  }
  static const JNINativeMethod methods[] = {
      {const_cast<char*>("sendMessage"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&SendMessageFromJava)},
  };
  // Name and signature must match a native method of NativeHost, or registration fails. The
  // constructor ignores the false result, so calls into Java remain possible.
  const bool registered = env->RegisterNatives(host, methods, 1) == JNI_OK;
  if (!registered) {
    const std::string thrown = TakeException(env);
    Engine::Debug::LogWarning("Java bridge: NativeHost.sendMessage could not be registered: " + thrown);
  }
  return registered;
}

std::unique_ptr<AndroidSide> MakeJniAndroidSide(JavaVM* vm, jobject classLoader) {
  return std::make_unique<JniAndroidSide>(vm, classLoader);
}

}  // namespace Vorn::Exclude

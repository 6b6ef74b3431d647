// libvorn's entry: JNI_OnLoad takes the VM and the app's class loader, and registers the
// native methods of com.vorn.host.VornHost and com.vorn.host.NativeHost. Every native
// method turns a C++ exception into a Java one before it returns, so nothing of the host
// unwinds into the VM: a call out of order or from the wrong thread becomes an
// IllegalStateException, a package that cannot be played an IllegalArgumentException, a
// start-up that does not reach the game's main module a StartupFailedException (an
// IllegalStateException), anything else a RuntimeException.
#include <jni.h>

#include <cstdio>
#include <exception>
#include <string>

#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"
#include "embed/EmbeddedHost.h"
#include "util/Utf.h"

namespace {

void Throw(JNIEnv* env, const char* className, const char* message) {
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass(className);
  if (cls == nullptr) {
    // A class of the host's Java sources that the app did not build in: the base class.
    env->ExceptionClear();
    cls = env->FindClass("java/lang/IllegalStateException");
  }
  if (cls != nullptr) env->ThrowNew(cls, message);
}

template <class Fn>
auto Guarded(JNIEnv* env, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Vorn::Embed::UsageError& e) {
    Throw(env, "java/lang/IllegalStateException", e.what());
  } catch (const Vorn::Embed::PackageError& e) {
    Throw(env, "java/lang/IllegalArgumentException", e.what());
  } catch (const Vorn::Embed::StartupError& e) {
    Throw(env, "com/vorn/host/StartupFailedException", e.what());
  } catch (const std::exception& e) {
    Throw(env, "java/lang/RuntimeException", e.what());
  } catch (...) {
    Throw(env, "java/lang/RuntimeException", "VornHost: an unknown failure in the host");
  }
  return decltype(fn())();
}

// Null when `text` is null; the caller throws then.
bool ToUtf8(JNIEnv* env, jstring text, std::string& out) {
  if (text == nullptr) return false;
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  out = Vorn::Utf::Utf16ToUtf8(units);
  return true;
}

void JNICALL Start(JNIEnv* env, jclass, jstring packagePath, jstring dataDir, jstring cacheDir) {
  std::string package, data, cache;
  if (!ToUtf8(env, packagePath, package) || !ToUtf8(env, dataDir, data) || !ToUtf8(env, cacheDir, cache)) {
    Throw(env, "java/lang/NullPointerException", "VornHost.start: packagePath, dataDir and cacheDir must not be null");
    return;
  }
  Guarded(env, [&] { Vorn::Embed::Start(package, data, cache); });
}

jboolean JNICALL Frame(JNIEnv* env, jclass, jdouble deltaSeconds) {
  return Guarded(env, [&] { return Vorn::Embed::Frame(deltaSeconds) ? JNI_TRUE : JNI_FALSE; });
}

void JNICALL Pause(JNIEnv* env, jclass) { Guarded(env, [] { Vorn::Embed::Pause(); }); }
void JNICALL Resume(JNIEnv* env, jclass) { Guarded(env, [] { Vorn::Embed::Resume(); }); }
void JNICALL Quit(JNIEnv* env, jclass) { Guarded(env, [] { Vorn::Embed::Quit(); }); }

// The loader of `cls` as a global reference, or null (a class of the boot loader).
jobject ClassLoaderOf(JNIEnv* env, jclass cls) {
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getClassLoader =
      classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
  jobject loader = getClassLoader ? env->CallObjectMethod(cls, getClassLoader) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return loader ? env->NewGlobalRef(loader) : nullptr;
}

bool RegisterVornHost(JNIEnv* env, jclass host) {
  static const JNINativeMethod methods[] = {
      {const_cast<char*>("start"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&Start)},
      {const_cast<char*>("frame"), const_cast<char*>("(D)Z"), reinterpret_cast<void*>(&Frame)},
      {const_cast<char*>("pause"), const_cast<char*>("()V"), reinterpret_cast<void*>(&Pause)},
      {const_cast<char*>("resume"), const_cast<char*>("()V"), reinterpret_cast<void*>(&Resume)},
      {const_cast<char*>("quit"), const_cast<char*>("()V"), reinterpret_cast<void*>(&Quit)},
  };
  return env->RegisterNatives(host, methods, sizeof methods / sizeof methods[0]) == JNI_OK;
}

}  // namespace

// The one symbol libvorn exports besides JNI_OnUnload (see libvorn.map).
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  // Called from System.loadLibrary, FindClass searches the loader of the class that loads
  // the library: the app's.
  jclass host = env->FindClass("com/vorn/host/VornHost");
  if (host == nullptr) {
    env->ExceptionClear();
    std::fprintf(stderr, "libvorn: class com.vorn.host.VornHost is not on the class path of the loading class\n");
    return JNI_ERR;
  }
  if (!RegisterVornHost(env, host)) {
    env->ExceptionClear();
    std::fprintf(stderr, "libvorn: the native methods of com.vorn.host.VornHost could not be registered\n");
    return JNI_ERR;
  }
  Vorn::Exclude::HandJavaVm(vm);
  Vorn::Exclude::HandClassLoader(ClassLoaderOf(env, host));
  Vorn::Exclude::RegisterNativeHost(env);
  env->DeleteLocalRef(host);
  return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {}

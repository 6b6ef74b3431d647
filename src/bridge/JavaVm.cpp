/*
 * Finds or creates the process's Java VM and gives threads their JNI environment. StartJavaVm
 * prefers the VM handed over; failing that, a desktop build asks the JVM library for one already
 * running and creates its own last, while a device build throws. The handed VM and class loader
 * are process-wide raw handles that nothing here releases.
 */
#include "bridge/JavaVm.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace Vorn::Exclude {
namespace {

JavaVM*& Handed() {
  static JavaVM* vm = nullptr;
  return vm;
}

#if !defined(VORN_DEVICE_BUILD)
using CreateVmFn = jint (*)(JavaVM**, void**, void*);
using CreatedVmsFn = jint (*)(JavaVM**, jsize, jsize*);

// The JVM library stays loaded for the life of the process, as the VM does.
void* JvmLibrary() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static void* library = [] {
    void* handle = dlopen(VORN_JVM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      throw std::runtime_error(std::string("StartJavaVm: cannot load the JVM library \"") + VORN_JVM_LIBRARY +
                               "\": " + (why ? why : "unknown error"));
    }
    return handle;
  }();
  return library;
}

template <class Fn>
Fn Symbol(const char* name) {
  void* symbol = dlsym(JvmLibrary(), name);
  if (!symbol) {
    throw std::runtime_error(std::string("StartJavaVm: the JVM library \"") + VORN_JVM_LIBRARY + "\" has no " + name);
  }
  return reinterpret_cast<Fn>(symbol);
}

// The host's Java classes: the installed copy, found from the folder of the program (or
// library) holding this code, when there is one; else the build tree's.
std::string HostJavaClasses() {
  Dl_info info{};
  // The address of this function tells dladdr which program or library file contains it; a failure
  // here or in the next steps falls back to the build tree.
  if (dladdr(reinterpret_cast<void*>(&HostJavaClasses), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    const std::filesystem::path object = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) {
      const std::filesystem::path installed = (object.parent_path() / VORN_INSTALLED_JAVA_CLASSES).lexically_normal();
      // Testing for one known class file, not just the folder, keeps a folder without the host's
      // classes from being chosen.
      if (std::filesystem::is_regular_file(installed / "com/vorn/host/NativeHost.class", ec)) return installed.string();
    }
  }
  return VORN_HOST_JAVA_CLASSES;
}

#endif  // !VORN_DEVICE_BUILD

}  // namespace

void HandJavaVm(JavaVM* vm) { Handed() = vm; }

namespace {
jobject handedLoader = nullptr;
}  // namespace

void HandClassLoader(jobject classLoader) { handedLoader = classLoader; }

jobject HandedClassLoader() { return handedLoader; }

JavaVM* HandedJavaVm() { return Handed(); }

#if defined(VORN_DEVICE_BUILD)

// A device build never starts a VM: the app's is the only one.
JavaVM* StartJavaVm(const std::string& classPath) {
  if (JavaVM* vm = Handed()) return vm;
  throw std::runtime_error("StartJavaVm: a device build starts no Java VM (class path \"" + classPath +
                           "\"); the app hands its VM over through libvorn's JNI_OnLoad");
}

#else

JavaVM* StartJavaVm(const std::string& classPath) {
  if (JavaVM* vm = Handed()) return vm;
  JavaVM* running = nullptr;
  jsize count = 0;
  // A process cannot hold a second VM, so a running one is reused; classPath is then not applied
  // to it.
  if (Symbol<CreatedVmsFn>("JNI_GetCreatedJavaVMs")(&running, 1, &count) == JNI_OK && count > 0) return running;

  std::string classPathOption = "-Djava.class.path=" + classPath;
  // Java reads an empty class path entry as the current directory, so an empty classPath gets no
  // separator. With "a.jar" the option is "-Djava.class.path=a.jar:" followed by the host's
  // classes.
  if (!classPath.empty()) classPathOption += ":";
  classPathOption += HostJavaClasses();
  std::vector<std::string> options = {classPathOption, "-Xrs"};
  std::vector<JavaVMOption> jvmOptions;
  // Each JavaVMOption holds only a pointer into its string, so options must stay alive and
  // unchanged until JNI_CreateJavaVM returns.
  for (std::string& option : options) jvmOptions.push_back(JavaVMOption{option.data(), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(jvmOptions.size());
  args.options = jvmOptions.data();
  args.ignoreUnrecognized = JNI_FALSE;

  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  const jint rc = Symbol<CreateVmFn>("JNI_CreateJavaVM")(&vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    throw std::runtime_error("StartJavaVm: JNI_CreateJavaVM failed with " + std::to_string(rc) + " for class path \"" +
                             classPath + "\"");
  }
  return vm;
}

#endif  // VORN_DEVICE_BUILD

// The environment returned is valid on the calling thread only. A thread attached here is not
// detached here, so later calls on it take the first return. A GetEnv result other than JNI_OK or
// JNI_EDETACHED goes straight to the error.
JNIEnv* AttachedEnv(JavaVM* vm) {
  JNIEnv* env = nullptr;
  const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_OK) return env;
  if (rc == JNI_EDETACHED && vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) return env;
  throw std::runtime_error("AndroidCall: this thread cannot reach the Java VM (GetEnv returned " + std::to_string(rc) +
                           ")");
}

}  // namespace Vorn::Exclude

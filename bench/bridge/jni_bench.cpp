// One Android-side call through JNI: the JNI Android side (cached class, UTF-16 text,
// one local frame) against the same call written out by hand the plain way (class and
// method looked up each time, modified UTF-8 text, references deleted one by one). Both
// create a fresh instance per call, as the bridge requires.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"

namespace {

constexpr const char* kClass = "com.vorn.bench.EchoBridge";
const std::string kJson = R"({"uid":"10001","userName":"developer","token":"dev-token","lang":1})";

JavaVM* Vm() {
  static JavaVM* vm = Vorn::Exclude::StartJavaVm(VORN_BENCH_JAVA_CLASSES);
  return vm;
}

void AndroidCall_Baseline(benchmark::State& state) {
  JNIEnv* env = Vorn::Exclude::AttachedEnv(Vm());
  for (auto _ : state) {
    jclass cls = env->FindClass("com/vorn/bench/EchoBridge");
    jobject instance = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    jmethodID method = env->GetMethodID(cls, "NSRequestSdkLogin", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring arg = env->NewStringUTF(kJson.c_str());
    auto result = static_cast<jstring>(env->CallObjectMethod(instance, method, arg));
    const char* chars = env->GetStringUTFChars(result, nullptr);
    std::string text(chars);
    env->ReleaseStringUTFChars(result, chars);
    benchmark::DoNotOptimize(text);
    env->DeleteLocalRef(result);
    env->DeleteLocalRef(arg);
    env->DeleteLocalRef(instance);
    env->DeleteLocalRef(cls);
  }
}
BENCHMARK(AndroidCall_Baseline)->Name("AndroidCall.Baseline");

void AndroidCall_JniSide(benchmark::State& state) {
  Vorn::Exclude::JniAndroidSide side(Vm());
  const std::vector<std::string> args{kJson};
  for (auto _ : state) {
    auto text = side.CallString(kClass, "NSRequestSdkLogin", args);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(AndroidCall_JniSide)->Name("AndroidCall.JniSide");

}  // namespace

// A process with a live JVM ends without running its exit-time teardown.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

#pragma once
// Reaching a Java VM. On a device the host is handed the process's VM (HandJavaVm, from
// the app's JNI_OnLoad); on desktop it starts one itself (StartJavaVm) from the JDK the
// build was configured with, loaded at run time so that nothing else in the host needs
// the JVM library. A process has at most one VM, and it lives until the process ends.
#include <string>

#include <jni.h>

namespace Vorn::Exclude {

// Remembers the VM a device hands over; the Android-side choice then takes JNI.
void HandJavaVm(JavaVM* vm);
JavaVM* HandedJavaVm();
// The app's class loader (a global reference the caller keeps), which finds the app's own
// classes, the Android-side bridge class among them: a native thread's FindClass would
// search the system class loader only. Null when none was handed over.
void HandClassLoader(jobject classLoader);
jobject HandedClassLoader();

// The VM of this process: the handed one, the one already running, or a new one whose
// class path is `classPath` followed by the host's own Java classes. Signal handling stays
// with the host (-Xrs). Throws std::runtime_error naming the JVM library or the error.
JavaVM* StartJavaVm(const std::string& classPath);

// The JNI environment of the calling thread, attaching the thread when it is not yet.
JNIEnv* AttachedEnv(JavaVM* vm);

}  // namespace Vorn::Exclude

package com.vorn.host;

/**
 * The host's side of the Java bridge. The Android side reports an SDK event by sending an
 * engine message, usually to the scene object "GameHelper": the host queues it and
 * delivers it on its main thread at the start of the next frame. Callable from any thread.
 */
public final class NativeHost {
    private NativeHost() {}

    /**
     * Queues an engine message.
     *
     * @param objectName the scene object, e.g. "GameHelper"; not null
     * @param methodName the message method, e.g. "receiveSdkLoginCall"; not null
     * @param message    the one string argument; null is sent as the empty string
     */
    public static native void sendMessage(String objectName, String methodName, String message);
}

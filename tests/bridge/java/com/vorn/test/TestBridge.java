package com.vorn.test;

import com.vorn.host.NativeHost;
import java.lang.ref.WeakReference;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/** An Android-side bridge class for the tests: it records every call in static members. */
public class TestBridge {
    private static final List<String> calls = new ArrayList<>();
    private static final List<WeakReference<TestBridge>> instances = new ArrayList<>();
    private static int constructed;
    private static String packageDir;

    /** Instance state: a fresh instance per call never sees more than one call here. */
    private int callsOnThisInstance;

    public TestBridge() {
        constructed++;
        synchronized (instances) {
            instances.add(new WeakReference<>(this));
        }
    }

    private String record(String method, String arg) {
        callsOnThisInstance++;
        synchronized (calls) {
            calls.add(method + ":" + arg);
        }
        return method + ":" + arg;
    }

    public void NSInit(String json) { record("NSInit", json); }
    public String NSMessage(String json) {
        record("NSMessage", json);
        return "instance calls " + callsOnThisInstance + ", constructed " + constructed;
    }
    /** A file of the package folder when there is one, else a made-up answer. */
    private static byte[] packageFile(String path) {
        if (packageDir == null || path.isEmpty()) return null;
        Path file = Paths.get(packageDir, path);
        try {
            return Files.isRegularFile(file) ? Files.readAllBytes(file) : null;
        } catch (IOException e) {
            return null;
        }
    }
    public String NSReadAssetFile(String path) {
        byte[] file = packageFile(path);
        if (file != null) return new String(file, StandardCharsets.UTF_8);
        record("NSReadAssetFile", path);
        return "missing".equals(path) ? null : "text of " + path;
    }
    public byte[] NSReadAssetFileByByte(String path) {
        byte[] file = packageFile(path);
        if (file != null) return file;
        record("NSReadAssetFileByByte", path);
        if ("missing".equals(path)) return null;
        byte[] name = path.getBytes(StandardCharsets.UTF_8);
        byte[] bytes = new byte[name.length + 2];
        bytes[0] = 0;
        bytes[1] = (byte) 0xFF;
        System.arraycopy(name, 0, bytes, 2, name.length);
        return bytes;
    }
    /** Echoes its argument: the text round trip. */
    public String NSRequestSdkLogin(String json) { record("NSRequestSdkLogin", "echo"); return json; }
    /** Reports the login from the calling thread. */
    public void NSLogin(String json) {
        record("NSLogin", json);
        NativeHost.sendMessage("GameHelper", "receiveSdkLoginCall", "{\"uid\":\"j1\",\"from\":" + json + "}");
    }
    public String NSRequestSdkSwitchAccount(String json) { return record("NSRequestSdkSwitchAccount", json); }
    /** Reports the switch from a thread of its own, as an SDK does. */
    public void NSSwitchAccount(String json) throws InterruptedException {
        record("NSSwitchAccount", json);
        Thread reporter = new Thread(() -> NativeHost.sendMessage("GameHelper", "receiveSdkSwitchAccountCall", json));
        reporter.start();
        reporter.join();
    }
    public String NSRequestSdkLogout(String json) { record("NSRequestSdkLogout", json); return null; }
    public void NSLogout(String json) {
        record("NSLogout", json);
        throw new IllegalStateException("logout refused: " + json);
    }
    public String NSRequestSdkExit(String json) { return record("NSRequestSdkExit", json); }
    public void NSExit(String json) { record("NSExit", json); }
    public void NSExcFunction(String json) { record("NSExcFunction", json); }

    /** A null message: the host sends the empty string. A null object name: an error. */
    public void NSNullMessages(String json) {
        NativeHost.sendMessage("GameHelper", "receiveSdkExitCall", null);
        try {
            NativeHost.sendMessage(null, "receiveSdkExitCall", json);
        } catch (NullPointerException expected) {
            NativeHost.sendMessage("GameHelper", "receiveSdkAnyMessageCall", expected.getMessage());
        }
    }

    // ---- read by the tests through JNI ----

    public static String takeCalls() {
        synchronized (calls) {
            String joined = String.join("|", calls);
            calls.clear();
            return joined;
        }
    }

    public static int constructedCount() { return constructed; }

    public static void setPackageDir(String dir) { packageDir = dir; }

    /** Instances still reachable after garbage collection. */
    public static int liveInstances() throws InterruptedException {
        int live = 0;
        for (int round = 0; round < 20; round++) {
            System.gc();
            live = 0;
            synchronized (instances) {
                for (WeakReference<TestBridge> ref : instances) {
                    if (ref.get() != null) live++;
                }
            }
            if (live == 0) return 0;
            Thread.sleep(10);
        }
        return live;
    }
}

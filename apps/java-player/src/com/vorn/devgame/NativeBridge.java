package com.vorn.devgame;

import com.vorn.host.NativeHost;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The java-player's Android side, the class the demo's text resource "Android" names. The
 * host creates a fresh instance for every call, so everything lasting is static. It reads
 * the package's read-only data (Data/StreamingAssets/ of an app folder, assets/ of a
 * package file) and plays an account SDK: each start call answers later, as a device's SDK
 * does, from a thread of its own through {@link NativeHost#sendMessage} to "GameHelper".
 */
public final class NativeBridge {
    private static final String HELPER = "GameHelper";
    private static final ExecutorService SDK = Executors.newSingleThreadExecutor(runnable -> {
        Thread thread = new Thread(runnable, "android-side sdk");
        thread.setDaemon(true);
        return thread;
    });

    private static volatile File packageFile;
    // Touched on the game's thread only (every bridge call comes from there).
    private static int account = 1;
    private static boolean loggedIn;

    public NativeBridge() {}

    /** The package the game plays: an app folder or a package file. Before VornHost.start. */
    public static void usePackage(File file) {
        packageFile = file;
    }

    // --- the package's read-only data

    public byte[] NSReadAssetFileByByte(String relativePath) {
        return readAsset(relativePath);
    }

    public String NSReadAssetFile(String relativePath) {
        byte[] bytes = readAsset(relativePath);
        return bytes == null ? null : new String(bytes, StandardCharsets.UTF_8);
    }

    /** Null for a missing file and for a path that could leave the read-only data. */
    private static byte[] readAsset(String relativePath) {
        if (relativePath == null || relativePath.isEmpty() || relativePath.startsWith("/")
                || relativePath.indexOf('\\') >= 0 || relativePath.indexOf('\0') >= 0) {
            return null;
        }
        for (String part : relativePath.split("/", -1)) {
            if (part.isEmpty() || part.equals(".") || part.equals("..")) return null;
        }
        File pkg = packageFile;
        try {
            if (pkg.isDirectory()) {
                Path file = pkg.toPath().resolve("Data/StreamingAssets").resolve(relativePath);
                return Files.isRegularFile(file) ? Files.readAllBytes(file) : null;
            }
            try (ZipFile zip = new ZipFile(pkg)) {
                ZipEntry entry = zip.getEntry("assets/" + relativePath);
                if (entry == null || entry.isDirectory()) return null;
                try (InputStream in = zip.getInputStream(entry)) {
                    return in.readAllBytes();
                }
            }
        } catch (IOException e) {
            throw new java.io.UncheckedIOException("NSReadAssetFile: cannot read \"" + relativePath + "\"", e);
        }
    }

    // --- the account SDK

    private static String accountState() {
        if (!loggedIn) return "{\"code\":0,\"loggedIn\":false}";
        return "{\"code\":0,\"loggedIn\":true," + accountFields() + "}";
    }

    private static String accountFields() {
        return "\"uid\":\"" + (20000 + account) + "\",\"userName\":\"java-player" + account
                + "\",\"token\":\"java-token-" + account + "\"";
    }

    /** Sends the answer later, from the SDK's own thread, as a device's SDK would. */
    private static void answer(String method, String json) {
        SDK.execute(() -> NativeHost.sendMessage(HELPER, method, json));
    }

    public void NSInit(String json) {
        answer("receiveSdkAnyMessageCall", "{\"event\":\"init\",\"code\":0,\"side\":\"java\"}");
    }

    public String NSMessage(String json) {
        return "{\"code\":0}";
    }

    public void NSLogin(String json) {
        loggedIn = true;
        answer("receiveSdkLoginCall", "{\"code\":0," + accountFields() + "}");
    }

    public String NSRequestSdkLogin(String json) {
        return accountState();
    }

    public void NSSwitchAccount(String json) {
        ++account;
        loggedIn = true;
        answer("receiveSdkSwitchAccountCall", "{\"code\":0," + accountFields() + "}");
    }

    public String NSRequestSdkSwitchAccount(String json) {
        return accountState();
    }

    public void NSLogout(String json) {
        String reply = loggedIn ? "{\"code\":0}" : "{\"code\":1,\"msg\":\"not logged in\"}";
        loggedIn = false;
        answer("receiveSdkLogoutCall", reply);
    }

    public String NSRequestSdkLogout(String json) {
        return accountState();
    }

    public void NSExit(String json) {
        answer("receiveSdkExitCall", "{\"code\":0}");
    }

    public String NSRequestSdkExit(String json) {
        return accountState();
    }

    public void NSExcFunction(String json) {}
}

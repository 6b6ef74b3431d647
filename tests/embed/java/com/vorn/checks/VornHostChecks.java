package com.vorn.checks;

import com.vorn.host.StartupFailedException;
import com.vorn.host.VornHost;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.atomic.AtomicReference;

/**
 * How VornHost answers calls out of order and from the wrong thread, in a real JVM with
 * libvorn loaded: every such call throws the exception it documents and leaves the game
 * as it was. Prints one line per check and exits 1 at the first that fails.
 *
 * <p>Usage: VornHostChecks WORK_DIR MODE, with WORK_DIR an empty folder the checks may fill
 * and MODE "order" (the calls out of order and from other threads), "broken-scene" (a
 * first scene that cannot be built) or "missing-bridge-class" (a game whose text resource
 * "Android" names a class that does not exist, so its start-up never reaches main).
 */
public final class VornHostChecks {
    private VornHostChecks() {}

    interface Call {
        void run() throws Throwable;
    }

    private static void fail(String what) {
        System.out.println("FAILED: " + what);
        System.exit(1);
    }

    /** The call must throw `type` with `text` in its message. */
    private static void expectThrows(String what, Class<? extends Throwable> type, String text, Call call) {
        try {
            call.run();
        } catch (Throwable thrown) {
            if (!type.isInstance(thrown) || thrown.getMessage() == null || !thrown.getMessage().contains(text)) {
                fail(what + ": expected " + type.getSimpleName() + " with \"" + text + "\", got " + thrown);
            }
            System.out.println("ok: " + what + ": " + thrown);
            return;
        }
        fail(what + ": expected " + type.getSimpleName() + ", nothing was thrown");
    }

    private static void expectFine(String what, Call call) {
        try {
            call.run();
        } catch (Throwable thrown) {
            fail(what + ": " + thrown);
        }
        System.out.println("ok: " + what);
    }

    /** Runs `call` on a thread of its own and rethrows what it threw there. */
    private static void onOtherThread(Call call) throws Throwable {
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        Thread other = new Thread(() -> {
            try {
                call.run();
            } catch (Throwable t) {
                thrown.set(t);
            }
        }, "other");
        other.start();
        other.join();
        if (thrown.get() != null) throw thrown.get();
    }

    /** A start whose first scene cannot be built fails, and the host stays refused. */
    private static void brokenScene(Path app, String data, String cache) throws IOException {
        Files.writeString(app.resolve("Data/scene.json"), "{\"objects\": ");
        expectThrows("start with a broken first scene", RuntimeException.class, "cannot load the first scene",
                () -> VornHost.start(app.toString(), data, cache));
        expectThrows("frame after a failed start", IllegalStateException.class, "failed to start",
                () -> VornHost.frame(1.0 / 60));
        expectThrows("start after a failed start", IllegalStateException.class, "failed to start",
                () -> VornHost.start(app.toString(), data, cache));
        expectThrows("pause after a failed start", IllegalStateException.class, "failed to start", VornHost::pause);
        System.out.println("all checks passed");
    }

    /**
     * One of the first frames throws StartupFailedException with the reason, and the host
     * stays refused afterwards.
     */
    private static void missingBridgeClass(Path app, String data, String cache) throws IOException {
        Files.writeString(app.resolve("Data/scene.json"), """
                { "objects": [
                  { "name": "Launcher", "components": [
                    { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
                  { "name": "GameHelper", "active": false,
                    "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] }
                """);
        Files.writeString(app.resolve("Data/Resources/Android.txt"), "com.example.mygame.NativeBridge");
        expectFine("start", () -> VornHost.start(app.toString(), data, cache));
        expectThrows("frames of a start-up that cannot reach main", StartupFailedException.class,
                "VornHost.frame: the game did not start: require 'main' failed: ", () -> {
                    for (int i = 0; i < 60; ++i) VornHost.frame(1.0 / 60);
                });
        expectThrows("frame after the failed start-up", IllegalStateException.class, "failed to start",
                () -> VornHost.frame(1.0 / 60));
        expectThrows("quit after the failed start-up", IllegalStateException.class, "failed to start",
                VornHost::quit);
        System.out.println("all checks passed");
    }

    public static void main(String[] args) throws Exception {
        Path work = Path.of(args[0]);
        Path app = work.resolve("app");
        Files.createDirectories(app.resolve("Data/Resources"));
        Files.writeString(app.resolve("Data/scene.json"), "{\"objects\": []}");
        Files.createDirectories(work.resolve("no-data"));
        Path notZip = work.resolve("not.apk");
        Files.writeString(notZip, "not a zip archive");
        String data = work.resolve("data").toString();
        String cache = work.resolve("cache").toString();

        VornHost.load();
        if (args.length > 1 && args[1].equals("broken-scene")) {
            brokenScene(app, data, cache);
            return;
        }
        if (args.length > 1 && args[1].equals("missing-bridge-class")) {
            missingBridgeClass(app, data, cache);
            return;
        }

        expectThrows("frame before start", IllegalStateException.class, "has not been started",
                () -> VornHost.frame(0.016));
        expectThrows("pause before start", IllegalStateException.class, "has not been started", VornHost::pause);
        expectThrows("quit before start", IllegalStateException.class, "has not been started", VornHost::quit);
        expectThrows("start with a null package", NullPointerException.class, "must not be null",
                () -> VornHost.start(null, data, cache));
        expectThrows("start with a missing package", IllegalArgumentException.class, "is not an app folder",
                () -> VornHost.start(work.resolve("missing").toString(), data, cache));
        expectThrows("start with a folder without Data/", IllegalArgumentException.class,
                "expected a Data/ folder in it", () -> VornHost.start(work.resolve("no-data").toString(), data, cache));
        expectThrows("start with a file that is no package", IllegalArgumentException.class,
                "is not a package file", () -> VornHost.start(notZip.toString(), data, cache));
        expectThrows("start with an empty data directory", IllegalArgumentException.class, "must not be empty",
                () -> VornHost.start(app.toString(), "", cache));
        expectThrows("start with a data directory that is a file", IllegalArgumentException.class,
                "dataDir \"" + notZip + "\" cannot be created: ",
                () -> VornHost.start(app.toString(), notZip.toString(), cache));
        expectThrows("start with a cache directory inside a file", IllegalArgumentException.class,
                "cacheDir \"" + notZip.resolve("cache") + "\" cannot be created: ",
                () -> VornHost.start(app.toString(), data, notZip.resolve("cache").toString()));

        // A refused start leaves the host as it was: a good one works afterwards.
        expectFine("start", () -> VornHost.start(app.toString(), data, cache));
        if (!new File(data).isDirectory() || !new File(cache).isDirectory()) fail("start made no data or cache directory");
        expectThrows("a second start", IllegalStateException.class, "once per process",
                () -> VornHost.start(app.toString(), data, cache));
        expectThrows("a second start from another thread", IllegalStateException.class, "once per process",
                () -> onOtherThread(() -> VornHost.start(app.toString(), data, cache)));
        expectFine("frames from the starting thread", () -> {
            for (int i = 0; i < 3; ++i) {
                if (!VornHost.frame(1.0 / 60)) fail("frame reported a quit the game never asked for");
            }
        });
        expectThrows("frame from another thread", IllegalStateException.class, "another thread",
                () -> onOtherThread(() -> VornHost.frame(1.0 / 60)));
        expectThrows("quit from another thread", IllegalStateException.class, "another thread",
                () -> onOtherThread(VornHost::quit));
        expectFine("pause and resume from another thread, then frames", () -> {
            onOtherThread(() -> {
                VornHost.pause();
                VornHost.resume();
            });
            VornHost.frame(1.0 / 60);
            VornHost.pause();
            VornHost.frame(1.0 / 60);
            VornHost.resume();
            VornHost.frame(-1);
        });
        expectFine("quit", VornHost::quit);
        expectThrows("frame after quit", IllegalStateException.class, "has quit", () -> VornHost.frame(0.016));
        expectThrows("resume after quit", IllegalStateException.class, "has quit", VornHost::resume);
        expectThrows("quit again", IllegalStateException.class, "has quit", VornHost::quit);
        expectThrows("start after quit", IllegalStateException.class, "has quit",
                () -> VornHost.start(app.toString(), data, cache));
        System.out.println("all checks passed");
    }
}

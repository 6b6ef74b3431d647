package com.vorn.player;

import com.vorn.devgame.NativeBridge;
import com.vorn.host.StartupFailedException;
import com.vorn.host.VornHost;

import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * java-player: plays a Vorn game the way an app does. It loads libvorn, starts the game on
 * a timer thread of its own, which stands for the app's render thread, and calls
 * VornHost.frame on it 60 times a second until the game quits or the time limit is
 * reached. The Android side is {@link NativeBridge}.
 *
 * <p>Like an app's code, the player and the host's Java classes run in a class loader of
 * their own, not the system one (the launcher names the host's classes with the property
 * vorn.host.classes): the host must find the Android-side class through the loader it was
 * handed in JNI_OnLoad. A game whose Android-side class is its own puts it in that same loader
 * with --classpath (jars or class folders), and names it in its text resource "Android".
 */
public final class JavaPlayer {
    private static final String USAGE =
            "usage: java-player PACKAGE --data DIR [--cache DIR] [--classpath PATHS] [--seconds S] [--pause-at N]\n"
            + "  PACKAGE            an app folder (holding Data/) or a package file (vorn-pack apk)\n"
            + "  --data DIR         the writable data directory\n"
            + "  --cache DIR        the cache directory (default DIR/cache of --data)\n"
            + "  --classpath PATHS  jars or class folders, separated by '" + File.pathSeparator + "', holding the\n"
            + "                     game's Android-side class (the one its text resource \"Android\"\n"
            + "                     names), loaded with the host's own classes; may be repeated\n"
            + "  --seconds S        stop after S seconds (default 120)\n"
            + "  --pause-at N       send a pause and a resume from another thread after frame N\n"
            + "Exit status: 0 when the game quit or the time ran out, 1 when it cannot start\n"
            + "(its first scene does not load, or its start-up does not reach the main module),\n"
            + "2 for a bad command line.";

    private JavaPlayer() {}

    public static void main(String[] args) throws Exception {
        String hostClasses = System.getProperty("vorn.host.classes");
        if (JavaPlayer.class.getClassLoader() == ClassLoader.getSystemClassLoader()) {
            List<URL> gameClasses = gameClassPath(args);
            if (hostClasses != null) {
                runInAppLoader(hostClasses, gameClasses, args);
                return;
            }
            if (!gameClasses.isEmpty()) {
                System.err.println("java-player: --classpath needs the host's classes in a loader of their own "
                        + "(the property vorn.host.classes, which the java-player launcher sets)");
                System.exit(2);
            }
        }
        String pkg = null;
        String data = null;
        String cache = null;
        double seconds = 120;
        long pauseAt = -1;
        try {
            for (int i = 0; i < args.length; ++i) {
                switch (args[i]) {
                    case "-h", "--help" -> {
                        System.out.println(USAGE);
                        return;
                    }
                    case "--data" -> data = args[++i];
                    case "--cache" -> cache = args[++i];
                    case "--classpath" -> ++i;  // taken by gameClassPath before this loader existed
                    case "--seconds" -> seconds = Double.parseDouble(args[++i]);
                    case "--pause-at" -> pauseAt = Long.parseLong(args[++i]);
                    default -> {
                        if (args[i].startsWith("-") || pkg != null) throw new IllegalArgumentException(args[i]);
                        pkg = args[i];
                    }
                }
            }
        } catch (RuntimeException e) {
            System.err.println("java-player: bad argument (" + e.getMessage() + ")\n" + USAGE);
            System.exit(2);
        }
        if (pkg == null || data == null || !(seconds > 0)) {
            System.err.println("java-player: PACKAGE and --data DIR are required, --seconds above 0\n" + USAGE);
            System.exit(2);
        }
        if (cache == null) cache = new File(data, "cache").getPath();
        System.exit(play(new File(pkg), data, cache, seconds, pauseAt));
    }

    /**
     * The entries of every --classpath, each a class folder or a jar file; exits with 2 naming
     * an entry that is neither, as the rest of the command line does for a bad argument.
     */
    private static List<URL> gameClassPath(String[] args) throws Exception {
        List<URL> urls = new ArrayList<>();
        for (int i = 0; i < args.length; ++i) {
            if (!args[i].equals("--classpath")) continue;
            if (i + 1 == args.length) {
                System.err.println("java-player: --classpath needs jars or class folders\n" + USAGE);
                System.exit(2);
            }
            for (String entry : args[++i].split(File.pathSeparator, -1)) {
                File file = new File(entry);
                if (entry.isEmpty() || !(file.isDirectory() || (file.isFile() && entry.endsWith(".jar")))) {
                    System.err.println("java-player: --classpath entry \"" + entry
                            + "\" is neither a class folder nor a .jar file");
                    System.exit(2);
                }
                // A folder's URL ends in "/", so the loader reads classes below it.
                urls.add(file.getAbsoluteFile().toURI().toURL());
            }
        }
        return urls;
    }

    /**
     * Runs main again in a loader of the player's jar, the host's classes and the game's
     * --classpath entries alone, so the game's Android-side class is found through the loader
     * that VornHost hands to the host.
     */
    private static void runInAppLoader(String hostClasses, List<URL> gameClasses, String[] args)
            throws Exception {
        List<URL> urls = new ArrayList<>();
        urls.add(JavaPlayer.class.getProtectionDomain().getCodeSource().getLocation());
        urls.add(new File(hostClasses).toURI().toURL());
        urls.addAll(gameClasses);
        URLClassLoader app = new URLClassLoader("app", urls.toArray(new URL[0]), ClassLoader.getPlatformClassLoader());
        Thread.currentThread().setContextClassLoader(app);
        try {
            app.loadClass(JavaPlayer.class.getName()).getMethod("main", String[].class).invoke(null, (Object) args);
        } catch (InvocationTargetException e) {
            throw e.getCause() instanceof Exception cause ? cause : e;
        }
    }

    private static int play(File pkg, String data, String cache, double seconds, long pauseAt)
            throws InterruptedException {
        VornHost.load();
        NativeBridge.usePackage(pkg);
        ScheduledExecutorService render = Executors.newSingleThreadScheduledExecutor(runnable -> {
            Thread thread = new Thread(runnable, "render");
            thread.setDaemon(true);
            return thread;
        });
        CountDownLatch ended = new CountDownLatch(1);
        AtomicInteger status = new AtomicInteger(0);
        final long[] last = {0};
        final long[] frames = {0};
        final long deadline = System.nanoTime() + (long) (seconds * 1e9);
        render.execute(() -> {
            try {
                VornHost.start(pkg.getPath(), data, cache);
                last[0] = System.nanoTime();
            } catch (RuntimeException e) {
                System.err.println("java-player: " + e);
                status.set(1);
                ended.countDown();
            }
        });
        render.scheduleAtFixedRate(() -> {
            if (ended.getCount() == 0) return;
            try {
                long now = System.nanoTime();
                boolean running = VornHost.frame((now - last[0]) / 1e9);
                last[0] = now;
                if (++frames[0] == pauseAt) pauseFromAnotherThread();
                if (!running || now >= deadline) {
                    if (running) System.out.println("java-player: the time limit of " + seconds + " s is reached");
                    VornHost.quit();
                    ended.countDown();
                }
            } catch (RuntimeException e) {
                // Its message says all; instanceof, not a catch clause: the class is
                // resolved only here, in the app's loader, which has the host's classes.
                System.err.println("java-player: " + (e instanceof StartupFailedException ? e.getMessage() : e));
                status.set(1);
                ended.countDown();
            }
        }, 1_000_000_000L / 60, 1_000_000_000L / 60, TimeUnit.NANOSECONDS);
        ended.await();
        render.shutdownNow();
        System.out.println("java-player: " + frames[0] + " frames");
        return status.get();
    }

    /** What an activity does: its pause and resume events arrive on another thread. */
    private static void pauseFromAnotherThread() {
        Thread ui = new Thread(() -> {
            VornHost.pause();
            VornHost.resume();
            System.out.println("java-player: paused and resumed from thread \"" + Thread.currentThread().getName() + "\"");
        }, "ui");
        ui.start();
    }
}

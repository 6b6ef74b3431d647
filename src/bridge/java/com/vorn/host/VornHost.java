package com.vorn.host;

/**
 * A Vorn game inside an app that owns the loop. Load the host first with
 * {@code System.loadLibrary("vorn")} (or {@link #load()}); its {@code JNI_OnLoad} takes the
 * VM and this class's class loader, through which the Android-side bridge class named by
 * the game's text resource "Android" is found.
 *
 * <p>The thread that calls {@link #start} is the game's thread from then on (the app's
 * render thread): {@link #frame} and {@link #quit} must be called from it. {@link #pause}
 * and {@link #resume} may come from any thread; from another one they take effect at the
 * start of the next frame. A call out of order (a frame before start, a second start, a
 * frame after quit) or from the wrong thread throws {@link IllegalStateException} and
 * changes nothing.
 *
 * <p>A game whose start-up does not reach its {@code main} module (say its text resource
 * "Android" names a class that does not exist, so no script can be read) makes one of the
 * first frames throw {@link StartupFailedException}, an {@link IllegalStateException}
 * whose message is the reason in one line; the host is then as after a failed start.
 */
public final class VornHost {
    private VornHost() {}

    /** Loads libvorn through {@code System.loadLibrary("vorn")}. */
    public static void load() {
        System.loadLibrary("vorn");
    }

    /**
     * Starts the game, once per process: configures its folders, installs the host and
     * builds the first scene.
     *
     * @param packagePath an app folder (holding Data/) or a package file written by
     *                    {@code vorn-pack apk}
     * @param dataDir     the writable data directory, created when missing
     * @param cacheDir    the cache directory, created when missing
     * @throws IllegalArgumentException when the package cannot be played, or the data or
     *                                  cache directory cannot be created or written or is
     *                                  not a folder (the message names it)
     * @throws IllegalStateException    when the game was started before
     * @throws RuntimeException         when the first scene cannot be built
     */
    public static native void start(String packagePath, String dataDir, String cacheDir);

    /**
     * Runs one frame.
     *
     * @param deltaSeconds the real time since the previous frame
     * @return false once the game has asked to quit: call {@link #quit} then
     * @throws StartupFailedException in the frame that finds the start-up will not reach
     *                                the game's {@code main} module, with the reason
     * @throws IllegalStateException  out of order, from another thread than the game's, or
     *                                after a failed start-up
     */
    public static native boolean frame(double deltaSeconds);

    /** The app went to the background. */
    public static native void pause();

    /** The app came back to the foreground. */
    public static native void resume();

    /** Ends the game: its quit listeners run and its objects are destroyed. */
    public static native void quit();
}

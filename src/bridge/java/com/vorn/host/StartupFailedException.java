package com.vorn.host;

/**
 * Thrown by {@link VornHost#frame} in the frame that finds the game's start-up will not
 * reach its {@code main} module: no GameHelper was activated, GameHelper did not run the
 * launch script, the text resource "Android" is missing or empty, or
 * {@code require 'main'} failed (for instance because the Android-side class that
 * resource names does not exist). The message is one line that says why. The host is then
 * as after a failed {@link VornHost#start}: every later call throws
 * {@link IllegalStateException}.
 */
public final class StartupFailedException extends IllegalStateException {
    private static final long serialVersionUID = 1L;

    public StartupFailedException(String message) {
        super(message);
    }
}

#!/usr/bin/env bash
# Installs this build into a temporary prefix and plays the demo from there, with the
# installed tools only: what a team gets after cmake --install and a PATH entry. Then the
# installed java-player plays a scratch game whose Android-side class is its own, handed
# over with --classpath as a class folder and as a jar.
#
#   install_demo_test.sh BUILD_DIR JAVAC JAR
set -euo pipefail
build=$1
javac=$2
jar=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vorn-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > "$prefix.install.log" 2>&1 || { cat "$prefix.install.log" >&2; rm -f "$prefix.install.log"; exit 1; }
rm -f "$prefix.install.log"
for file in bin/vorn-player bin/vorn-pack bin/vorn-serve bin/vorn-types bin/java-player share/vorn/java/java-player.jar \
            share/vorn/types/CS.lua \
            share/doc/vorn/README.md share/doc/vorn/docs/scripting.md share/doc/vorn/docs/android.md share/vorn/examples/demo/run-demo \
            share/vorn/java/host/com/vorn/host/NativeHost.class share/vorn/java/host/com/vorn/host/VornHost.class; do
  [ -e "$prefix/$file" ] || { echo "install_demo_test: $prefix/$file was not installed" >&2; exit 1; }
done
# A cross build's player starts through its emulator (VORN_EMULATOR, set by its tests).
emulate=()
[ -n "${VORN_EMULATOR:-}" ] && emulate=("$VORN_EMULATOR")
"${emulate[@]}" "$(PATH="$prefix/bin:$PATH" command -v vorn-player)" --help > /dev/null
libvorn=$(find "$prefix" -name libvorn.so -path "$prefix/lib*")
[ -n "$libvorn" ] || { echo "install_demo_test: no libvorn.so under $prefix/lib*" >&2; exit 1; }

# run-demo takes the prefix as its build folder: it runs $prefix/bin/vorn-*.
out=$("$prefix/share/vorn/examples/demo/run-demo" "$prefix" --work "$prefix/work" --once 2>&1) || {
  echo "$out" >&2
  echo "install_demo_test: the demo failed from the installed prefix" >&2
  exit 1
}
grep -q '^demo: all runs done: run 1 downloaded 1 file(s)$' <<< "$out" || {
  echo "$out" >&2
  echo "install_demo_test: the demo did not finish every step" >&2
  exit 1
}
echo "install_demo_test: the demo played from $prefix"

# The scratch game: a first scene with the Main entry component, the game's own bridge
# class named in Android.txt and plain scripts, which that class serves from the folder
# the property scratch.assets names (the player's own Android side is not used).
game=$prefix/scratch
mkdir -p "$game/app/Data/Resources" "$game/app/Data/StreamingAssets/Lua" "$game/src/com/scratchgame"
cat > "$game/app/Data/scene.json" <<'JSON'
{ "objects": [
  { "name": "Launcher", "components": [ { "type": "Exclude.Main", "fields": { "obj": { "object": "GameHelper" } } } ] },
  { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] }
JSON
printf 'com.scratchgame.GameBridge' > "$game/app/Data/Resources/Android.txt"
printf 'bloadluaDecrypt:false\r\n' > "$game/app/Data/StreamingAssets/Definition"
cat > "$game/app/Data/StreamingAssets/Lua/main.lua" <<'LUA'
print('scratch: the bridge says ' .. GameHelper.sdkMessage('{"ask":"who"}'))
CS.Engine.Application.Quit()
LUA
cat > "$game/src/com/scratchgame/GameBridge.java" <<'JAVA'
package com.scratchgame;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

public final class GameBridge {
    public GameBridge() {}

    public byte[] NSReadAssetFileByByte(String relativePath) throws IOException {
        Path file = Path.of(System.getProperty("scratch.assets")).resolve(relativePath);
        return Files.isRegularFile(file) ? Files.readAllBytes(file) : null;
    }

    public String NSReadAssetFile(String relativePath) throws IOException {
        byte[] bytes = NSReadAssetFileByByte(relativePath);
        return bytes == null ? null : new String(bytes, java.nio.charset.StandardCharsets.UTF_8);
    }

    public String NSMessage(String json) {
        return "GameBridge got " + json;
    }
}
JAVA
"$javac" --release 17 -d "$game/classes" "$game/src/com/scratchgame/GameBridge.java"
"$jar" --create --file "$game/bridge.jar" -C "$game/classes" .

play_scratch() {
  local classpath=$1 out
  out=$(JAVA_PLAYER_OPTS="-Dscratch.assets=$game/app/Data/StreamingAssets" \
        "$prefix/bin/java-player" "$game/app" --data "$game/data" --classpath "$classpath" --seconds 60 2>&1) || {
    echo "$out" >&2
    echo "install_demo_test: the installed java-player failed on the scratch game (--classpath $classpath)" >&2
    exit 1
  }
  grep -q '^scratch: the bridge says GameBridge got {"ask":"who"}$' <<< "$out" || {
    echo "$out" >&2
    echo "install_demo_test: the scratch game's own bridge class did not answer (--classpath $classpath)" >&2
    exit 1
  }
}
play_scratch "$game/classes"
play_scratch "$game/bridge.jar"

# An entry that is neither a folder nor a jar is a bad command line, named.
if out=$("$prefix/bin/java-player" "$game/app" --data "$game/data" --classpath "$game/nowhere" 2>&1); then
  echo "install_demo_test: java-player took a --classpath entry that does not exist" >&2; exit 1
fi
grep -q "java-player: --classpath entry \"$game/nowhere\" is neither a class folder nor a .jar file" <<< "$out" || {
  echo "$out" >&2; echo "install_demo_test: java-player did not name the bad --classpath entry" >&2; exit 1
}
echo "install_demo_test: the installed java-player played a game with its own Android-side class"

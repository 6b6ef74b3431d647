// `vorn-pack keygen KEY_DIR`: a new Ed25519 key pair for signing releases.
#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "sign.h"

namespace VornPack {

// Only registers the sub-command; the key pair is made when CLI11 runs the callback during
// parsing.
void AddKeygenCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "keygen",
      "Make an Ed25519 key pair for signing releases: KEY_DIR/release_private.pem (keep it secret, off the "
      "repository; release --sign takes it) and KEY_DIR/release_public.txt (its one line goes into the build "
      "setting HotReleasePublicKeys). An existing key is never replaced.");
  // The option writes through a reference to this string after the function has returned, so the
  // callback shares ownership to keep it alive.
  auto dir = std::make_shared<std::string>();
  cmd->add_option("KEY_DIR", *dir, "folder for the two key files (created if missing)")->required();
  cmd->callback([dir] {
    const KeyFiles files = GenerateKeyPair(*dir);
    // Prints the private key's path, not its content.
    std::printf("vorn-pack keygen: key %s\n  private key: %s\n  public key:  %s\n  setting:     "
                "\"HotReleasePublicKeys\": \"%s\"\n",
                files.keyId.c_str(), files.privateKey.string().c_str(), files.publicKey.string().c_str(),
                files.keyText.c_str());
  });
}

}  // namespace VornPack

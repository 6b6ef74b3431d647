#pragma once
// A manifest read while its body arrives. The transfer's thread hands the bytes to Feed,
// which cuts them at line feeds into pieces of about kPieceBytes. Each piece is read on one
// of the two workers and joined into the table on the first one as soon as it is read, so
// most of the text is read and joined (and its memory given back) before the last byte is
// in; Finish gives what ParseManifest of the whole body gives. With a covered manifest the
// pieces are also hashed on the second worker, in order, for the signed release's check.
//
// Threads: Feed on the transfer's thread only, before the request is done; Finish, Abandon
// and Check on the main thread once it is done (its done flag orders the two).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hotupdate/BackgroundWork.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "hotupdate/files/SystemPages.h"
#include "hotupdate/files/VersionFiles.h"

namespace Vorn::Exclude {

class ManifestStream {
 public:
  using Table = std::shared_ptr<ManifestTable>;
  using TableRead = std::shared_ptr<BackgroundJob<Table>>;
  using Join = std::shared_ptr<BackgroundJob<ManifestRead>>;
  static constexpr std::size_t kPieceBytes = 2048 * 1024;

  // `shared`: the table whose equal records the read takes (ParseManifest's `share`), or,
  // while `pending` is given, the read that fills it, which the pieces wait for on the
  // workers. Either may be null.
  ManifestStream(NameCheck check, Table shared, TableRead pending);
  ManifestStream(const ManifestStream&) = delete;
  ManifestStream& operator=(const ManifestStream&) = delete;

  // Hashes the bytes for Check. Before the first Feed.
  void HashBytes();
  // The body's length, where it is known in advance: the table is made that big at once.
  void Expect(std::uint64_t bytes) { expectedBytes_ = bytes; }
  // false ends the transfer: no memory for the bytes.
  bool Feed(std::string_view bytes);
  // The read of the whole body, once every piece is read and joined.
  Join Finish();
  // Gives up a read: the pieces already handed out are freed on the workers, not here.
  void Abandon();
  // With HashBytes, after Finish: why the bytes are not the release's file `name` ("" when
  // they are), once every piece is hashed.
  std::shared_ptr<BackgroundJob<std::string>> Check(VerifiedRelease release, std::string name);

 private:
  // The table the pieces are joined into, and why a piece could not be; used by the first
  // worker's tasks only, which run in order.
  struct Joining {
    ManifestJoin join;
    std::string failure;
  };

  // Hands `bytes`, whole lines, to the next worker, and its join to the first one.
  void Read(std::shared_ptr<const PageBuffer> bytes);

  NameCheck check_;
  Table shared_;
  TableRead pending_;
  BackgroundWorker::Poster workers_[2];
  PageBuffer piece_;
  std::size_t lineEnd_ = 0;  // in piece_, just past its last line feed; 0 for none
  std::uint64_t expectedBytes_ = 0;
  std::size_t pieces_ = 0;
  std::uint64_t handed_[2] = {0, 0};  // bytes' worth of work handed to each worker
  std::shared_ptr<Joining> joining_ = std::make_shared<Joining>();
  std::shared_ptr<Sha256Stream> hash_;  // used by the second worker's tasks only
};

}  // namespace Vorn::Exclude

#include "hotupdate/ManifestStream.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Vorn::Exclude {

namespace {

// The table a piece takes equal records from: what `pending` read, once it has, or else
// `shared`; null for none (or an empty one).
const ManifestTable* ShareOf(const ManifestStream::Table& shared, const ManifestStream::TableRead& pending) {
  const ManifestTable* table = shared.get();
  if (pending) {
    pending->Wait();
    table = pending->result() ? pending->result()->get() : nullptr;
  }
  return table && !table->empty() ? table : nullptr;
}

}  // namespace

ManifestStream::ManifestStream(NameCheck check, Table shared, TableRead pending)
    : check_(check),
      shared_(std::move(shared)),
      pending_(std::move(pending)),
      workers_{BackgroundWorker::Shared().poster(), BackgroundWorker::Beside().poster()} {}

void ManifestStream::HashBytes() { hash_ = std::make_shared<Sha256Stream>(); }

bool ManifestStream::Feed(std::string_view bytes) {
  // Called from the transfer's C callbacks: nothing may be thrown through them.
  try {
    while (!bytes.empty()) {
      if (piece_.size() == 0) piece_.Reserve(kPieceBytes);
      // Up to a piece's size at a time: a package member arrives in one call.
      const std::size_t room = piece_.size() < kPieceBytes ? kPieceBytes - piece_.size() : bytes.size();
      const std::size_t n = std::min(room, bytes.size());
      const std::string_view part = bytes.substr(0, n);
      const std::size_t before = piece_.size();
      piece_.Append(part);
      bytes.remove_prefix(n);
      // Only the new bytes are searched: a line longer than a piece is not read again at
      // every call while it grows.
      if (const std::size_t lf = part.rfind('\n'); lf != std::string_view::npos) lineEnd_ = before + lf + 1;
      if (piece_.size() < kPieceBytes || lineEnd_ == 0) continue;
      // The lines go out whole; the start of the next one begins the next piece.
      PageBuffer next;
      next.Reserve(kPieceBytes);
      next.Append(piece_.view().substr(lineEnd_));
      piece_.Truncate(std::exchange(lineEnd_, 0));
      Read(std::make_shared<const PageBuffer>(std::exchange(piece_, std::move(next))));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ManifestStream::Read(std::shared_ptr<const PageBuffer> bytes) {
  const bool first = pieces_++ == 0;
  // The read goes to the worker with less work handed to it so far: the first one also joins
  // every piece, about a third of a read's work, and the second hashes each when asked,
  // about as much as a read.
  const std::size_t n = bytes->size();
  const int to = handed_[0] <= handed_[1] ? 0 : 1;
  handed_[to] += n;
  handed_[0] += n / 3;
  if (hash_) handed_[1] += n;
  auto read = workers_[to].Run([bytes, check = check_, first, shared = shared_, pending = pending_] {
    return ReadManifestPiece(bytes->view(), check, first, ShareOf(shared, pending));
  });
  // The hash runs off the transfer's thread, which would otherwise slow the transfer.
  if (hash_) {
    workers_[1].Run([bytes, hash = hash_] {
      hash->Add(bytes->view());
      return 0;
    });
  }
  // The piece points into the shared table until it is joined, so the join holds that table.
  // The first piece tells how many entries the announced length holds, about: the table gets
  // that room at once instead of doubling, and copying, on the way.
  const std::uint64_t expected = first && expectedBytes_ > bytes->size() ? expectedBytes_ : 0;
  workers_[0].Run([read, joining = joining_, expected, pieceBytes = n, shared = shared_, pending = pending_] {
    (void)shared, (void)pending;
    read->Wait();
    if (!joining->failure.empty()) return 0;
    try {
      if (!read->result() || !*read->result()) throw std::runtime_error(read->failure());
      const ManifestPiece& piece = **read->result();
      if (expected > 0) joining->join.ExpectLike(piece, pieceBytes, expected);
      joining->join.Add(piece);
    } catch (const std::exception& e) {
      joining->failure = e.what();
    }
    read->result().reset();  // its records stay, held by the table
    return 0;
  });
}

ManifestStream::Join ManifestStream::Finish() {
  if (!piece_.empty() || pieces_ == 0) Read(std::make_shared<const PageBuffer>(std::move(piece_)));
  return workers_[0].Run([joining = std::move(joining_)] {
    if (!joining->failure.empty()) throw std::runtime_error(joining->failure);
    return joining->join.Finish();
  });
}

void ManifestStream::Abandon() {
  // After the joins already handed out, so the table they fill is freed there.
  if (joining_) {
    workers_[0].Run([joining = std::move(joining_)]() mutable {
      joining.reset();
      return 0;
    });
  }
}

std::shared_ptr<BackgroundJob<std::string>> ManifestStream::Check(VerifiedRelease release, std::string name) {
  // After the last piece's hash on the same worker.
  return workers_[1].Run([hash = hash_, release = std::move(release), name = std::move(name)] {
    if (!hash) return name + " was not hashed";
    return release.Mismatch(name, hash->size(), hash->Hex());
  });
}

}  // namespace Vorn::Exclude

// A manifest read while its body arrives, on the hot update's real workers: however the bytes
// are cut on their way, the read is the one read of the whole text.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hotupdate/BackgroundWork.h"
#include "hotupdate/ManifestStream.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "ManifestReads.h"
#include "hotupdate/files/VersionFiles.h"

namespace {

using namespace Vorn::Exclude;
using HotTest::EntriesOf;
using HotTest::RefusalsOf;

// The number stands in the name itself, so no two indexes share a name; the remainder only spreads
// them over 13 folders. Name(20) is dir7/file_20.lua.
std::string Name(int i) { return "dir" + std::to_string(i % 13) + "/file_" + std::to_string(i) + ".lua"; }

// Several pieces' worth of entries, with what the pieces' edges must not change: a byte order
// mark, carriage returns, lines that are not entries, refused names, a repeated name whose
// first entry stays, and one line longer than a piece.
std::string StreamedText() {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 45000; ++i) {
    // Each seventh line ends in a carriage return and a line feed, so a chunk's end can also fall
    // between the two.
    text += StreamingNMS(Name(i), "m" + std::to_string(i), i).ToJson() + (i % 7 == 0 ? "\r\n" : "\n");
    if (i % 5000 == 10) text += "{not json\n";
    if (i % 5000 == 20) text += StreamingNMS("../out" + std::to_string(i), "x", 1).ToJson() + "\n";
    // The repeat comes 25 entries after the first: at 30 it is Name(5) with md5 "again", where
    // "m5" must stay.
    if (i % 5000 == 30) text += StreamingNMS(Name(i - 25), "again", 1).ToJson() + "\n";
    if (i == 20000) text += std::string(ManifestStream::kPieceBytes + 100, 'x') + "\n";
  }
  // The last line has no line feed, so only the end of the body closes it. It names Name(3) again,
  // far from that name's first entry, which puts the two in different pieces.
  return text + StreamingNMS(Name(3), "last", 1).ToJson();
}


// Feeds the text in order, then waits for the joined read. A chunk must be above zero or the loop
// would not move on; the last one may be shorter, as substr stops at the end. For an empty text
// Feed is not called at all, and Finish must still give a result.
ManifestRead Streamed(ManifestStream& stream, const std::string& text, std::size_t chunk) {
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    EXPECT_TRUE(stream.Feed(std::string_view(text).substr(at, chunk)));
  }
  auto join = stream.Finish();
  join->Wait();
  // A fatal ASSERT needs a function returning void, so a failed read is recorded here and an empty
  // one handed back, which the callers' comparisons then meet.
  if (!join->result()) {
    ADD_FAILURE() << join->failure();
    return {};
  }
  return std::move(*join->result());
}

TEST(ManifestStream, ReadingAsTheBytesArriveGivesWhatOneReadGives) {
  const std::string text = StreamedText();
  // With less than two pieces of text there would hardly be an edge to cross, and the comparisons
  // below would pass without testing the joining.
  ASSERT_GT(text.size(), 2 * ManifestStream::kPieceBytes);
  // A transfer's small buffers, an odd size, a piece and one byte less, a package member's
  // one call, and an empty body.
  const std::vector<std::size_t> chunks = {16384, 1000003, ManifestStream::kPieceBytes - 1, text.size()};
  for (NameCheck check : {NameCheck::None, NameCheck::Checked}) {
    const ManifestRead whole = ParseManifest(text, check);
    // The announced length sizes the table at once: none, the true one, one far short.
    for (std::uint64_t announced : {std::uint64_t{0}, std::uint64_t{text.size()}, std::uint64_t{text.size() / 3}}) {
      for (std::size_t chunk : chunks) {
        SCOPED_TRACE(std::to_string(chunk) + " at a time, " + std::to_string(announced) + " announced");
        ManifestStream stream(check, nullptr, nullptr);
        // Zero stands for a transfer that announces nothing, so Expect is then left out instead of
        // being called with 0. When it is called, it comes before the first Feed.
        if (announced) stream.Expect(announced);
        const ManifestRead read = Streamed(stream, text, chunk);
        EXPECT_EQ(EntriesOf(read), EntriesOf(whole));
        EXPECT_EQ(RefusalsOf(read), RefusalsOf(whole));
        ASSERT_NE(read.table.Find(Name(5)), nullptr);
        EXPECT_EQ(read.table.Find(Name(5))->md5, "m5");
      }
    }
    ManifestStream empty(check, nullptr, nullptr);
    EXPECT_TRUE(Streamed(empty, "", 1).table.empty());
  }
}

TEST(ManifestStream, TakesTheEqualRecordsOfATableGivenOrStillBeingRead) {
  std::string text, beside;
  for (int i = 0; i < 40000; ++i) {
    text += StreamingNMS(Name(i), "m" + std::to_string(i), i).ToJson() + "\n";
    // Each tenth entry differs in its md5 alone: Name(10) has "other" here and "m10" in the text,
    // while Name(1) is equal in both.
    beside += StreamingNMS(Name(i), i % 10 == 0 ? "other" : "m" + std::to_string(i), i).ToJson() + "\n";
  }
  const ManifestRead whole = ParseManifest(text, NameCheck::None);
  auto table = std::make_shared<ManifestTable>(ParseManifest(beside, NameCheck::None).table);
  auto expectShared = [&](const ManifestRead& read, const ManifestTable& shared) {
    EXPECT_EQ(EntriesOf(read), EntriesOf(whole));
    // Find gives the record's address, so equal pointers prove one shared record, which equal
    // contents alone would not.
    EXPECT_EQ(read.table.Find(Name(1)), shared.Find(Name(1))) << "an equal record is the other table's";
    EXPECT_NE(read.table.Find(Name(10)), shared.Find(Name(10))) << "a differing one is its own";
    EXPECT_EQ(read.table.Find(Name(10))->md5, "m10");
  };
  ManifestStream given(NameCheck::None, table, nullptr);
  expectShared(Streamed(given, text, 65536), *table);
  // The task reads beside by reference, so that string has to outlive the task. The stream below
  // is made without waiting for it, and may start while the table is still being read.
  auto pending = BackgroundWorker::Beside().Run([&beside] {
    return std::make_shared<ManifestTable>(ParseManifest(beside, NameCheck::None).table);
  });
  ManifestStream waiting(NameCheck::None, nullptr, pending);
  const ManifestRead read = Streamed(waiting, text, 65536);
  // Nothing here waits on pending itself: taking its result relies on the stream's join ending
  // only after that table was read.
  expectShared(read, **pending->result());
}

TEST(ManifestStream, HashesTheBytesForTheSignedReleasesCheck) {
  const std::string text = StreamedText();
  VerifiedRelease release;
  release.files.push_back({"src_versions_streaming", 7, static_cast<std::int64_t>(text.size()), Sha256Hex(text)});
  struct Case {
    std::string bytes;
    std::string mismatch;
  };
  std::string changed = text;
  // Flipping one bit keeps the length, so only the hash can tell this body from the signed one.
  // The case with one more byte differs in both, and there the size is what the message names.
  changed[text.size() / 2] ^= 1;
  const std::vector<Case> cases = {
      {text, ""},
      {changed, "src_versions_streaming is not the signed release's (SHA-256 differs)"},
      {text + "\n", "src_versions_streaming is " + std::to_string(text.size() + 1) +
                        " bytes, the signed release says " + std::to_string(text.size())},
  };
  for (const auto& c : cases) {
    ManifestStream stream(NameCheck::Checked, nullptr, nullptr);
    // Asked for before the first Feed, so that the hash covers the body from its first byte. Check
    // follows once Streamed has finished the stream.
    stream.HashBytes();
    Streamed(stream, c.bytes, 16384);
    auto check = stream.Check(release, "src_versions_streaming");
    check->Wait();
    ASSERT_TRUE(check->result()) << check->failure();
    EXPECT_EQ(*check->result(), c.mismatch);
    EXPECT_EQ(release.Mismatch("src_versions_streaming", c.bytes), c.mismatch) << "the same as hashing it whole";
  }
}

TEST(BackgroundWorker, APosterThatOutlivesItsWorkerEndsItsTasksUnrun) {
  auto worker = std::make_unique<BackgroundWorker>();
  const BackgroundWorker::Poster poster = worker->poster();
  // A first task that does run shows that the poster works, so the later refusal can only come
  // from the worker's end.
  auto ran = poster.Run([] { return 1; });
  ran->Wait();
  ASSERT_TRUE(ran->result());
  worker.reset();
  auto late = poster.Run([] { return 2; });
  // No Wait here: with the worker gone, the task must already be done when Run returns, or a
  // caller waiting on it could hang.
  ASSERT_TRUE(late->isDone());
  EXPECT_FALSE(late->result());
  EXPECT_EQ(late->failure(), "the hot update's worker stopped before this task ran");
}

}  // namespace

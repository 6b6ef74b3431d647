// The manifest table at the sizes the checks meet, and the checks' comparisons whatever the
// order of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "ManifestReads.h"
#include "hotupdate/files/VersionFiles.h"

namespace {

using namespace Vorn::Exclude;
using HotTest::EntriesOf;
using HotTest::RefusalsOf;

// The index makes each name unique, and the tests rely on it to tell entries apart and to check
// table order: Name(14) is dir1/file_with_a_longer_name_14.lua.
std::string Name(int i) { return "dir" + std::to_string(i % 13) + "/file_with_a_longer_name_" + std::to_string(i) + ".lua"; }

TEST(ManifestTable, ThousandsOfEntriesFromAddsAndFromAParse) {
  constexpr int kCount = 5000;
  ManifestTable added;
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(added.Add(std::make_shared<StreamingNMS>(Name(i), "m" + std::to_string(i), i)));
    // Every third line in another form, so both readers fill one table.
    text += i % 3 == 0 ? "{\"fileSize\":" + std::to_string(i) + ",\"md5\":\"m" + std::to_string(i) + "\",\"fileName\":\"" +
                             Name(i) + "\"}\n"
                       : StreamingNMS(Name(i), "m" + std::to_string(i), i).ToJson() + "\n";
  }
  text += StreamingNMS(Name(7), "later", 1).ToJson() + "\n";  // a second entry for a name
  // Add answers false for a name the table has and leaves the table as it was: the loop below
  // still finds "m7" for Name(7), and the size stays 5000.
  EXPECT_FALSE(added.Add(std::make_shared<StreamingNMS>(Name(7), "later", 1)));
  ManifestTable parsed = ParseManifest(text).table;
  // Taken before parsed is cleared further down, so that it can be compared with parsed while both
  // still hold their records.
  const ManifestTable copy = parsed;
  // The list needs one pointer type. As copy is const, as_const brings the other two to the same
  // type, and all three are read through the const lookup.
  for (const ManifestTable* table : {&std::as_const(added), &std::as_const(parsed), &copy}) {
    ASSERT_EQ(table->size(), static_cast<std::size_t>(kCount));
    int i = 0;
    for (const auto& entry : *table) {
      ASSERT_EQ(entry->fileName, Name(i)) << "table order is the order of adding";
      const StreamingNMS* found = table->Find(Name(i));
      // Walking the table and looking a name up must lead to the same record, not to two equal
      // ones.
      ASSERT_EQ(found, entry.get());
      EXPECT_EQ(found->md5, "m" + std::to_string(i)) << "the first entry for a name stays";
      EXPECT_EQ(found->fileSize, i);
      ++i;
    }
    EXPECT_EQ(table->Find("dir1/missing.lua"), nullptr);
    EXPECT_EQ(table->Find(""), nullptr);
  }
  EXPECT_EQ(copy.FindShared(Name(9)), parsed.FindShared(Name(9))) << "a copy shares the records";
  // Clearing must empty the name lookup along with the entries. If the old name were still known,
  // Find would give a stale record and the Add below would be refused.
  parsed.clear();
  EXPECT_EQ(parsed.Find(Name(9)), nullptr);
  EXPECT_TRUE(parsed.Add(std::make_shared<StreamingNMS>(Name(9), "again", 0)));
  EXPECT_EQ(parsed.Find(Name(9))->md5, "again");
}

TEST(ManifestTable, ARecordOutlivesTheReadItCameFrom) {
  StreamingNMSPtr kept;
  {
    // The text is a temporary that ends with this statement, and the table ends with the block.
    // What is read from kept afterwards must therefore be owned by the record and not point into
    // either.
    const ManifestRead read = ParseManifest(StreamingNMS("a.lua", "aa", 1).ToJson() + "\n" +
                                            StreamingNMS("b.lua", "bb", 2).ToJson());
    kept = read.table.FindShared("b.lua");
  }
  ASSERT_NE(kept, nullptr);
  kept->md5 = "changed after the table is gone";
  EXPECT_EQ(kept->fileName, "b.lua");
  EXPECT_EQ(kept->fileSize, 2);
}

// The writer tests names eight bytes at a time for what JSON must escape; a character to
// escape at any place of a name, and bytes above 0x7F, must still come out right.
TEST(ManifestWrittenForm, EscapesFoundAtEveryPlaceOfALongName) {
  const std::string plain = "dir/sub/a_long_file_name.lua";
  const std::pair<char, std::string> specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1F', "\\u001f"}};
  for (const auto& [special, escaped] : specials) {
    // The name has 28 bytes, which is three steps of eight and a rest of four, so the special
    // character visits each place of a full step as well as the shorter tail.
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string name = plain;
      // One character is replaced and none inserted, so the name keeps its 28 bytes. With a quote
      // at place 3, the slash after "dir" goes and the line holds dir\"sub/ and the rest.
      name[at] = special;
      const std::string line = StreamingNMS(name, "m", 3).ToJson();
      EXPECT_EQ(line, "{\"fileName\":\"" + plain.substr(0, at) + escaped + plain.substr(at + 1) +
                          "\", \"md5\":\"m\", \"fileSize\":3}");
      // Reading the line back proves that the escapes are also what the reader understands, not
      // just the expected spelling.
      const auto back = ParseManifestLine(line);
      ASSERT_TRUE(back.has_value()) << line;
      EXPECT_EQ(back->fileName, name);
    }
  }
  // Two-byte and three-byte UTF-8 characters and 0x7F go out as they are: JSON requires escapes
  // only for the quote, the backslash and characters below 0x20.
  const std::string high = "d\xC3\xA9j\xC3\xA0/\xE8\xA7\x92\xE8\x89\xB2_\x7F.lua";
  EXPECT_EQ(StreamingNMS(high, "m", 1).ToJson(), "{\"fileName\":\"" + high + "\", \"md5\":\"m\", \"fileSize\":1}");
}

// Builds a table in the order of the pairs. All records get size 1, so the comparisons below turn
// on the md5 alone. The answer of Add is not looked at, so the names given must be distinct for
// each pair to count.
std::shared_ptr<ManifestTable> TableOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto table = std::make_shared<ManifestTable>();
  for (const auto& [name, md5] : entries) table->Add(std::make_shared<StreamingNMS>(name, md5, 1));
  return table;
}

// The comparisons read tables in the same order one after the other; in any other order
// they must give what a plain lookup gives.
TEST(ManifestCompare, SameResultsWhateverTheOrderOfTheTables) {
  constexpr int kCount = 300;
  std::vector<std::pair<std::string, std::string>> inner, outer, server;
  for (int i = 0; i < kCount; ++i) {
    // The inner table lacks the multiples of 7 and the outer one the multiples of 5, while the
    // server has every name. So Name(7) is only in the outer table, Name(5) only in the inner one,
    // and Name(35) in neither.
    if (i % 7 != 0) inner.push_back({Name(i), "v1"});
    if (i % 5 != 0) outer.push_back({Name(i), i % 4 == 0 ? "v2" : "v1"});
    // The test for 6 comes first, so Name(12) is "v3" although 12 also divides by 4. Name(8) is
    // "v2", as in the outer table, and Name(6) is "v3", which neither local table has.
    server.push_back({Name(i), i % 6 == 0 ? "v3" : i % 4 == 0 ? "v2" : "v1"});
  }
  // The maps are the plain lookup: they know nothing of table order, so the expected results do
  // not depend on the order under test.
  const std::map<std::string, std::string> innerMap(inner.begin(), inner.end());
  const std::map<std::string, std::string> outerMap(outer.begin(), outer.end());
  // A fixed seed repeats the same shuffles on each run, so a failure can be seen again. The engine
  // is shared by reference, so later shuffles go on from where the earlier ones left it.
  std::mt19937 random(7);
  // The list is taken by value, so the originals stay in index order for the next round. 0 keeps
  // that order, 1 reverses it and 2 shuffles it.
  auto reorder = [&](std::vector<std::pair<std::string, std::string>> v, int how) {
    if (how == 1) std::reverse(v.begin(), v.end());
    if (how == 2) std::shuffle(v.begin(), v.end(), random);
    return v;
  };
  // Name(4) is "v2" outside and "v1" inside, so it would be named if it were not listed already.
  // Name(1) is equal in both tables and is left out either way.
  const std::vector<std::string> listed = {Name(1), Name(4)};
  for (int innerOrder = 0; innerOrder < 3; ++innerOrder) {
    for (int outerOrder = 0; outerOrder < 3; ++outerOrder) {
      const auto innerTable = TableOf(reorder(inner, innerOrder));
      const auto outerTable = TableOf(reorder(outer, outerOrder));
      std::vector<std::string> expectNames;
      for (const auto& entry : *outerTable) {
        const auto it = innerMap.find(entry->fileName);
        // An entry missing from the inner table counts as different, as Name(7) does. Walking the
        // outer table makes its order part of the expected result, so a sorted or regrouped answer
        // fails.
        const bool differs = it == innerMap.end() || it->second != entry->md5;
        if (differs && std::find(listed.begin(), listed.end(), entry->fileName) == listed.end()) {
          expectNames.push_back(entry->fileName);
        }
      }
      EXPECT_EQ(NamesToList(*outerTable, *innerTable, listed), expectNames) << innerOrder << outerOrder;

      const auto serverTable = TableOf(reorder(server, 2));
      std::vector<std::string> expectDownloads;
      for (const auto& entry : *serverTable) {
        const auto out = outerMap.find(entry->fileName);
        const auto in = innerMap.find(entry->fileName);
        // The outer table decides whenever it has the name, and the inner one is asked only when
        // it does not. Name(4) is current through the outer "v2" although the inner says "v1".
        // Name(5) is missing outside and current through the inner "v1". Name(20) is missing
        // outside, and the inner "v1" is not the server's "v2", so it is downloaded.
        const bool current = out != outerMap.end() ? out->second == entry->md5
                                                   : in != innerMap.end() && in->second == entry->md5;
        if (!current) expectDownloads.push_back(entry->fileName);
      }
      std::vector<std::string> downloads;
      for (const auto& entry : EntriesToDownload(*serverTable, *outerTable, *innerTable)) {
        // Comparing pointers shows that the result holds the server table's records themselves, so
        // a change made through one is seen through the other.
        EXPECT_EQ(entry, serverTable->FindShared(entry->fileName)) << "the server's own record is listed";
        downloads.push_back(entry->fileName);
      }
      EXPECT_EQ(downloads, expectDownloads) << innerOrder << outerOrder;
    }
  }
}

}  // namespace

namespace {

// A text read in pieces on several threads gives what one read of the whole gives: the same
// entries in the same order, the first of two entries with one name (also across pieces),
// the refusals in line order, and a byte order mark dropped only at the very start.
TEST(ManifestPieces, ReadingInPiecesGivesWhatOneReadGives) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 200; ++i) {
    text += StreamingNMS(Name(i), "m" + std::to_string(i), i).ToJson() + (i % 7 == 0 ? "\r\n" : "\n");
    if (i % 50 == 10) text += "\n{not json\n";
    if (i % 50 == 20) text += StreamingNMS("../out" + std::to_string(i), "x", 1).ToJson() + "\n";
    if (i % 50 == 30) text += StreamingNMS(Name(i - 25), "again", 1).ToJson() + "\n";
    // A mark in the middle belongs to its line. When a cut falls just before this line, the piece
    // begins with the mark and must still not drop it.
    if (i == 120) text += "\xEF\xBB\xBF" + StreamingNMS("mid-mark.lua", "b", 1).ToJson() + "\n";
  }
  text += StreamingNMS(Name(3), "last", 1).ToJson();
  for (NameCheck check : {NameCheck::None, NameCheck::Checked}) {
    const ManifestRead whole = ParseManifest(text, check);
    // The text has 218 lines, so 500 asks for more pieces than there are lines; fewer may come
    // back, which is why the count is checked only as an upper limit.
    for (std::size_t count : {1u, 2u, 3u, 7u, 500u}) {
      std::vector<std::shared_ptr<ManifestPiece>> pieces;
      std::string joined;
      for (std::string_view piece : ManifestPieces(text, count)) {
        // A piece comes without the line feed it was cut at, so one is put back after each. The
        // one after the last piece is too many and is taken off again before the comparison.
        joined += std::string(piece) + "\n";
        // The last argument is true only while no piece has been read, which marks the start of
        // the text: only there may a byte order mark be dropped. The pieces are kept in text
        // order, which the join needs for the first of two equal names to win.
        pieces.push_back(ReadManifestPiece(piece, check, pieces.empty()));
      }
      joined.pop_back();
      EXPECT_EQ(joined, text) << "the pieces are the text cut at line feeds";
      EXPECT_LE(pieces.size(), count);
      const ManifestRead read = JoinManifestPieces(pieces);
      EXPECT_EQ(EntriesOf(read), EntriesOf(whole)) << count;
      EXPECT_EQ(RefusalsOf(read), RefusalsOf(whole)) << count;
      EXPECT_EQ(read.table.Find(Name(5))->md5, "m5");
    }
  }
}


// A manifest file is read a piece at a time, also in pieces on several threads; whatever
// falls at the pieces' edges (a line cut
// in two, a line longer than a piece, a byte order mark, a carriage return), the entries and
// refusals are those of one read of the whole text.
TEST(ManifestFile, ReadingAFileInPiecesGivesWhatOneReadOfItsTextGives) {
  std::string many = "\xEF\xBB\xBF";
  for (int i = 0; i < 40000; ++i) {
    many += StreamingNMS(Name(i), "m" + std::to_string(i), i).ToJson() + (i % 9 == 0 ? "\r\n" : "\n");
    if (i % 5000 == 7) many += "\n{not json\n" + StreamingNMS("../up" + std::to_string(i), "x", 1).ToJson() + "\n";
    if (i % 5000 == 9) many += StreamingNMS(Name(i - 5), "again", 1).ToJson() + "\n";
  }
  // Three MiB of name, 3 << 20 being 3145728 bytes, make a single entry that no reader may cut
  // short. The small entries around it show that reading picks up again at the right line.
  const std::string longName(3 << 20, 'n');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"tens of thousands of lines, a mark, blank and odd lines", many},
      {"no final line feed", many + StreamingNMS("last.lua", "z", 2).ToJson()},
      {"a line longer than a piece between two entries",
       StreamingNMS("a.lua", "1", 1).ToJson() + "\n" + StreamingNMS(longName, "2", 2).ToJson() + "\n" +
           StreamingNMS("b.lua", "3", 3).ToJson()},
      {"empty", ""},
      {"a byte order mark alone", "\xEF\xBB\xBF"},
      {"a cut-off mark before an entry", "\xEF\xBB" + StreamingNMS("c.lua", "1", 1).ToJson()},
      {"line feeds only", "\n\n\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.path() / "manifest";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. Truncating keeps a longer earlier case from leaving its tail
    // behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    for (NameCheck check : {NameCheck::None, NameCheck::Checked}) {
      const ManifestRead whole = ParseManifest(c.text, check);
      const auto read = ReadManifestFile(path, check);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(EntriesOf(*read), EntriesOf(whole));
      EXPECT_EQ(RefusalsOf(*read), RefusalsOf(whole));
      for (std::size_t count : {2u, 3u, 7u}) {
        ManifestFileReader reader(path);
        std::vector<std::shared_ptr<ManifestPiece>> pieces;
        // The file has no lines to count beforehand, so each piece is asked for by its place among
        // count. Some cases have fewer bytes than pieces, such as the three line feeds in seven; a
        // piece without entries must still be an object.
        for (std::size_t k = 0; k < count; ++k) pieces.push_back(reader.ReadPiece(k, count, check));
        // Null stands for a piece that could not be read, so this is checked before the pieces are
        // joined.
        ASSERT_TRUE(std::all_of(pieces.begin(), pieces.end(), [](const auto& piece) { return piece != nullptr; }));
        const ManifestRead joined = JoinManifestPieces(pieces);
        EXPECT_EQ(EntriesOf(joined), EntriesOf(whole)) << count << " pieces";
        EXPECT_EQ(RefusalsOf(joined), RefusalsOf(whole)) << count << " pieces";
      }
    }
  }
  EXPECT_FALSE(ReadManifestFile(dir.path() / "missing").has_value());
  EXPECT_FALSE(ReadManifestFile(dir.path()).has_value()) << "a folder is no manifest file";
  // Making a reader for a missing file does not fail by itself; the failure shows in the piece, as
  // null.
  EXPECT_EQ(ManifestFileReader(dir.path() / "missing").ReadPiece(1, 2, NameCheck::None), nullptr);
}

// A read beside a table takes that table's record for an entry equal to it, and a record of
// its own for anything else; what the read gives is the same either way, read whole, in
// pieces or from a file.
TEST(ManifestTable, AReadTakesTheEqualRecordsOfTheTableItIsReadBeside) {
  ManifestTable outer = ParseManifest(StreamingNMS("same.lua", "s", 1).ToJson() + "\n" +
                                      StreamingNMS("md5.lua", "outer", 1).ToJson() + "\n" +
                                      StreamingNMS("size.lua", "s", 1).ToJson() + "\n" +
                                      StreamingNMS("reserved.lua", "s", 1).ToJson() + "\n" +
                                      StreamingNMS("typed.lua", "s", 1).ToJson() + "\n")
                            .table;
  // The manifest lines below carry neither Data nor ftype, so these two records differ from what
  // is read although name, md5 and size agree. Sharing them would bring the extra values into the
  // new table. They must be set before the reads, which compare against them.
  outer.Find("reserved.lua")->Data = {1};
  outer.Find("typed.lua")->ftype = 1;
  std::string text;
  for (const char* line :
       {R"({"fileName":"same.lua", "md5":"s", "fileSize":1})", R"({"fileName":"md5.lua", "md5":"inner", "fileSize":1})",
        R"({"fileName":"size.lua", "md5":"s", "fileSize":2})", R"({"fileName":"reserved.lua", "md5":"s", "fileSize":1})",
        R"({"fileName":"typed.lua", "md5":"s", "fileSize":1})", R"({"fileName":"new.lua", "md5":"s", "fileSize":1})",
        R"({"fileSize":1, "fileName":"same.lua", "md5":"later"})", R"( {"md5":"s", "fileName":"same.lua", "fileSize":1})",
        R"({"fileName":"../out.lua", "md5":"s", "fileSize":1})"}) {
    text += std::string(line) + "\n";
  }
  const auto expectShared = [&](const ManifestRead& read) {
    // The reference read has no table beside it, so this also shows that sharing changes no entry,
    // order or refusal.
    EXPECT_EQ(EntriesOf(read), EntriesOf(ParseManifest(text, NameCheck::Checked)));
    // Two later lines name same.lua again, one with another md5 and one equal but in another key
    // order. Neither may displace the record taken for the first.
    EXPECT_EQ(read.table.Find("same.lua"), outer.Find("same.lua")) << "one record for both tables";
    for (const char* own : {"md5.lua", "size.lua", "reserved.lua", "typed.lua", "new.lua"}) {
      ASSERT_NE(read.table.Find(own), nullptr) << own;
      EXPECT_NE(read.table.Find(own), outer.Find(own)) << own;
    }
    EXPECT_EQ(RefusalsOf(read), std::vector<std::string>{"../out.lua"});
  };
  expectShared(ParseManifest(text, NameCheck::Checked, &outer));
  std::vector<std::shared_ptr<ManifestPiece>> pieces;
  for (std::string_view piece : ManifestPieces(text, 3)) {
    pieces.push_back(ReadManifestPiece(piece, NameCheck::Checked, pieces.empty(), &outer));
  }
  expectShared(JoinManifestPieces(pieces));
  TempDir dir;
  std::ofstream(dir.path() / "manifest", std::ios::binary) << text;
  const auto fromFile = ReadManifestFile(dir.path() / "manifest", NameCheck::Checked, &outer);
  ASSERT_TRUE(fromFile.has_value());
  expectShared(*fromFile);

  // A record put in place of a shared one changes one table only.
  auto own = std::make_shared<StreamingNMS>(*outer.Find("same.lua"));
  own->md5 = "changed";
  ASSERT_TRUE(outer.Replace(own));
  EXPECT_EQ(outer.Find("same.lua")->md5, "changed");
  EXPECT_EQ(fromFile->table.Find("same.lua")->md5, "s");
  // Replace does not add: a name the table lacks gives false, and the size stays at five.
  EXPECT_FALSE(outer.Replace(std::make_shared<StreamingNMS>("absent.lua", "x", 1)));
  EXPECT_EQ(outer.size(), 5u);
}

}  // namespace

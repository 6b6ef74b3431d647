// Revision and manifest files: what the readers accept, what the writers produce, and that
// what is written always reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/VersionFiles.h"

namespace {

using namespace Vorn::Exclude;
namespace fs = std::filesystem;

// The table hands out pointers to its entries, so the fields are copied into a plain value whose
// defaulted == compares content. Vectors of it then also compare the order of the entries.
struct Entry {
  std::string fileName;
  std::string md5;
  std::int64_t fileSize;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const ManifestTable& table) {
  std::vector<Entry> out;
  for (const auto& e : table) out.push_back({e->fileName, e->md5, e->fileSize});
  return out;
}

// Uses the default name check, which lets through names that NameCheck::Checked refuses, such as
// the back\slash.lua read back further down. Refused entries are not reported here, only missing
// from the result.
std::vector<Entry> Read(std::string_view text) { return Entries(ParseManifest(text).table); }

TEST(RevisionFile, ReadsOneSigned32BitNumberOrZero) {
  // White space around the number and a leading UTF-8 byte order mark are ignored; anything else
  // left over, or a value outside 32 bits, gives 0. A stored 0 and an unreadable text therefore
  // look the same to the caller. The lowest value is written as -2147483647 - 1 because the
  // literal 2147483648 does not fit an int. The "4" after the mark is a separate literal, or the
  // hex escape would swallow it.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"12", 12},
      {"12\n", 12},
      {"\r\n\t 12 \r\n", 12},
      {"+7", 7},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999999", 0},
      {"12.0", 0},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"\xEF\xBB\xBF" "4", 4},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseRevision(text), expected) << "text \"" << text << "\"";
  }
}

TEST(RevisionFile, WritesBareDecimalDigits) {
  EXPECT_EQ(RevisionText(6), "6");
  EXPECT_EQ(RevisionText(0), "0");
  EXPECT_EQ(RevisionText(-3), "-3");
  // The lowest value has no positive counterpart in 32 bits, so code that formats or parses by
  // negating would break on it first.
  EXPECT_EQ(ParseRevision(RevisionText(-2147483647 - 1)), -2147483647 - 1);
}

TEST(ManifestFile, LineEndsAndBlankLinesDoNotChangeTheEntries) {
  const std::vector<Entry> two = {{"a.lua", "aa", 1}, {"b/c.lua", "bb", 2}};
  const std::string a = R"({"fileName":"a.lua", "md5":"aa", "fileSize":1})";
  const std::string b = R"({"fileName":"b/c.lua", "md5":"bb", "fileSize":2})";
  // A bad line costs only itself, and the entries around it survive. For a name listed twice the
  // first entry wins: the second a.lua, with "later" and 9, is dropped and ("aa", 1) stays.
  const std::string texts[] = {
      a + "\n" + b,
      a + "\n" + b + "\n",
      a + "\r\n" + b + "\r\n",
      a + "\n\n" + b,
      "\n" + a + "\n  \n" + b + "\n\n",
      "not json\n" + a + "\n{broken\n" + b,
      a + "\n" + R"({"md5":"zz", "fileSize":3})" + "\n" + b,  // no fileName
      a + "\n" + b + "\n" + R"({"fileName":"a.lua", "md5":"later", "fileSize":9})",  // first stays
      a + "\n[1,2]\n\"text\"\n42\n" + b,
  };
  for (const auto& text : texts) EXPECT_EQ(Read(text), two) << "text:\n" << text;
}

TEST(ManifestFile, MembersAreMatchedByNameInAnyForm) {
  const std::pair<std::string, Entry> cases[] = {
      {R"({ "fileSize" : 5 , "md5" : "m", "fileName" : "x.lua" })", {"x.lua", "m", 5}},
      {R"({"fileName":"x.lua","md5":"m","fileSize":5,"extra":[1,{"a":2}]})", {"x.lua", "m", 5}},
      {R"({"fileName":"x.lua"})", {"x.lua", "", 0}},
      {R"({"fileName":"x.lua", "md5":null, "fileSize":null})", {"x.lua", "", 0}},
      {R"({"fileName":"x.lua", "md5":"m", "fileSize":-4})", {"x.lua", "m", -4}},
      {R"({"fileName":"x.lua", "md5":"m", "fileSize":9223372036854775807})", {"x.lua", "m", 9223372036854775807}},
      {R"({"fileName":"d\u00e9j\u00e0.lua", "md5":"m", "fileSize":0})", {"d\xC3\xA9j\xC3\xA0.lua", "m", 0}},
      {"{\"fileName\":\"d\xC3\xA9j\xC3\xA0.lua\", \"md5\":\"m\", \"fileSize\":0}", {"d\xC3\xA9j\xC3\xA0.lua", "m", 0}},
      {R"({"fileName":"q\"b\\s.lua", "md5":"m", "fileSize":1})", {"q\"b\\s.lua", "m", 1}},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(Read(line), std::vector<Entry>{expected}) << "line: " << line;
  }
}

TEST(ManifestFile, LinesThatAreNotEntriesAreSkipped) {
  // A member of the wrong type drops the whole line instead of falling back to a default, and a
  // null fileName is refused although a null md5 is not. 18446744073709551615 is 2^64 - 1, beyond
  // the signed 64-bit range. A leading zero, a raw tab inside a string and the byte FF break the
  // JSON or UTF-8 rules.
  const std::string lines[] = {
      R"({"fileName":7, "md5":"m", "fileSize":1})",
      R"({"fileName":"x", "md5":5, "fileSize":1})",
      R"({"fileName":"x", "md5":"m", "fileSize":1.5})",
      R"({"fileName":"x", "md5":"m", "fileSize":"1"})",
      R"({"fileName":"x", "md5":"m", "fileSize":18446744073709551615})",
      R"({"fileName":"x", "md5":"m", "fileSize":01})",
      R"({"fileName":"x", "md5":"m", "fileSize":1} trailing)",
      "{\"fileName\":\"bad\xFF\", \"md5\":\"m\", \"fileSize\":1}",
      "{\"fileName\":\"raw\ttab\", \"md5\":\"m\", \"fileSize\":1}",
      R"({"fileName":null})",
      "",
  };
  for (const auto& line : lines) EXPECT_TRUE(Read(line).empty()) << "line: " << line;
}

// The text is compared byte for byte, with a space after each comma and none after a colon, so a
// change of layout fails here even though the reader would still accept it.
TEST(ManifestFile, ToJsonIsTheSevenPieces) {
  EXPECT_EQ(StreamingNMS("a.lua", "ff", 0).ToJson(), R"({"fileName":"a.lua", "md5":"ff", "fileSize":0})");
  EXPECT_EQ(StreamingNMS("d/b.ab", "0123456789abcdef0123456789abcdef", -12).ToJson(),
            R"({"fileName":"d/b.ab", "md5":"0123456789abcdef0123456789abcdef", "fileSize":-12})");
  EXPECT_EQ(StreamingNMS().ToJson(), R"({"fileName":"", "md5":"", "fileSize":0})");
}

TEST(ManifestFile, TextsThatJsonMustEscapeAreWrittenEscapedAndReadBack) {
  const std::vector<Entry> odd = {
      {"quote\"name.lua", "md5\"with\"quotes", 1},
      {"back\\slash.lua", "m\\", 2},
      {"ctl\x01\x1F.lua", "line\nbreak\r\ttab", 3},
      {"plain.lua", "ok", 4},
  };
  ManifestTable table;
  for (const auto& e : odd) table.Add(std::make_shared<StreamingNMS>(e.fileName, e.md5, e.fileSize));
  const std::string text = ManifestText(table);
  // The second md5 holds line breaks of its own. Unescaped they would raise the count above 4 and
  // split an entry into lines the reader skips.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "every entry stays on its own line";
  EXPECT_EQ(Read(text), odd);
}

TEST(ManifestFile, WrittenManifestReadsBackEqual) {
  ManifestTable table;
  EXPECT_EQ(ManifestText(table), "") << "an empty manifest is an empty file";
  for (int i = 0; i < 50; ++i) {
    // The sizes run from -7 for i = 0 to 48993 for i = 49, so a negative one makes the trip too.
    // The names differ in i, because a repeated name would be dropped on reading.
    table.Add(std::make_shared<StreamingNMS>("dir" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".lua",
                                             StreamingNMS::GetMD5("f", i), i * 1000 - 7));
  }
  const std::string text = ManifestText(table);
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(Read(text), Entries(table));
}

// The digests are fixed texts. The round trip above takes its md5 values from GetMD5 itself and
// would not notice a change in what is hashed.
TEST(ManifestFile, GetMD5HashesNameUnderscoreSize) {
  EXPECT_EQ(StreamingNMS::GetMD5("a.lua", 12), "28af30707302aec01c19f43f71118668");
  EXPECT_EQ(StreamingNMS::GetMD5("dir/b.ab", -1), "8b27576ee495ba98d5093d63049a0d1b");
}

TEST(ManifestFile, CheckedReadRefusesNamesThatLeaveTheirFolder) {
  // ".." is refused only as a whole path component, so "a..b.lua" passes while "a/.." does not.
  // The name with a zero byte needs its explicit length 3; as a C string it would end after "a"
  // and count as a good name.
  const std::pair<std::string, bool> names[] = {
      {"main.lua", true},        {"a/b/c.lua", true},     {"a..b.lua", true},   {".hidden", true},
      {"./a.lua", true},         {"x:y.lua", true},       {"/etc/passwd", false}, {"../a.lua", false},
      {"a/../../b.lua", false},  {"a/..", false},         {"..", false},        {"a\\b.lua", false},
      {"a\nb.lua", false},       {"a\x7f.lua", false},    {"", false},          {std::string("a\0b", 3), false},
  };
  std::string text;
  ManifestTable table;
  for (const auto& [name, safe] : names) {
    EXPECT_EQ(IsSafeFileName(name), safe) << "name \"" << name << "\"";
    table.Add(std::make_shared<StreamingNMS>(name, "m", 1));
  }
  // This name is fine by itself; the entry is refused for its empty md5.
  table.Add(std::make_shared<StreamingNMS>("no-md5.lua", "", 1));
  // Add and ManifestText take the bad names as they are. The line break in "a\nb.lua" is written
  // escaped, so the entry stays on one line and reaches the name check instead of being skipped as
  // broken JSON.
  const ManifestRead read = ParseManifest(ManifestText(table), NameCheck::Checked);
  std::vector<std::string> kept, refused;
  for (const auto& e : read.table) kept.push_back(e->fileName);
  for (const auto& r : read.refused) refused.push_back(r.fileName);
  std::vector<std::string> expectKept, expectRefused;
  for (const auto& [name, safe] : names) (safe ? expectKept : expectRefused).push_back(name);
  expectRefused.push_back("no-md5.lua");
  EXPECT_EQ(kept, expectKept);
  EXPECT_EQ(refused, expectRefused);
}

TEST(AtomicWrite, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path file = dir.path() / "sub" / "deeper" / "src_versions_streaming";
  // The two parent folders do not exist yet; the write creates them. An empty return value means
  // success.
  EXPECT_EQ(WriteFileAtomically(file, "first"), "");
  EXPECT_EQ(WriteFileAtomically(file, "second, longer"), "");
  EXPECT_EQ(ReadWholeFile(file), "second, longer");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(WriteFileAtomically(file, ""), "");
  EXPECT_EQ(ReadWholeFile(file), "");
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldContentAndSaysWhy) {
  TempDir dir;
  const fs::path file = dir.path() / "src_revision";
  ASSERT_EQ(WriteFileAtomically(file, "5"), "");
  // The temporary name is taken by a folder, so the new content cannot be written.
  fs::create_directory(file.string() + ".tmp");
  const std::string error = WriteFileAtomically(file, "6");
  EXPECT_NE(error.find("src_revision.tmp"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(file), "5");

  // A parent that is a file cannot hold the target.
  const std::string blocked = WriteFileAtomically(file / "child", "x");
  EXPECT_FALSE(blocked.empty());
  EXPECT_EQ(ReadWholeFile(file), "5");
}

TEST(AtomicWrite, ADurableReplaceSkipsTheSameContentAndHandsBackTheReplacedFile) {
  TempDir dir;
  const fs::path file = dir.path() / "src_versions_streaming";
  ASSERT_EQ(WriteFileAtomically(file, "old content"), "");
  // A replaced file is a new file under the old name and gets another inode, while a skipped write
  // leaves the inode alone. Content alone could not tell the two apart.
  auto inode = [&] {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  };
  const auto before = inode();
  OpenFile replaced;
  EXPECT_EQ(ReplaceFileDurably(file, "old content", &replaced), "");
  EXPECT_EQ(inode(), before) << "a file that holds the content already is not written again";
  EXPECT_FALSE(replaced);

  // The same size with other bytes is new content; the old file stays readable through the
  // handle until it is closed.
  EXPECT_EQ(ReplaceFileDurably(file, "new content", &replaced), "");
  EXPECT_EQ(ReadWholeFile(file), "new content");
  // The handle in replaced keeps the old file alive, so its inode number cannot have been given to
  // the new one.
  EXPECT_NE(inode(), before);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  ASSERT_TRUE(replaced);
  char old[32] = {};
  ASSERT_EQ(::pread(replaced.fd(), old, sizeof old, 0), 11);
  EXPECT_EQ(std::string(old, 11), "old content");
}

TEST(AtomicWrite, AnOuterSideIsWrittenFromItsTableAndAnUnchangedManifestIsLeft) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const fs::path manifest = dir.path() / "src_versions_streaming";
  auto inode = [&] {
    struct stat info {};
    ::stat(manifest.c_str(), &info);
    return info.st_ino;
  };
  auto table = std::make_shared<ManifestTable>();
  for (int i = 0; i < 30000; ++i) {  // a text of several pieces
    table->Add(std::make_shared<StreamingNMS>("dir/f" + std::to_string(i) + ".lua", "m" + std::to_string(i), i));
  }
  OuterSide side{"src_versions_streaming", table, "src_revision", 7};
  // Captures side by reference, so later changes to the table or to side.manifest are seen by the
  // next call. The manifest is prepared first and then committed; with filesFlushed false the
  // commit still writes the manifest but holds back the revision, and reports no failure.
  auto write = [&](bool filesFlushed) {
    return CommitOuterSide(folder, side, PrepareOuterManifest(folder, side), filesFlushed).failures;
  };
  EXPECT_TRUE(write(false).empty());
  EXPECT_EQ(ReadWholeFile(manifest), ManifestText(*table));
  EXPECT_FALSE(fs::exists(dir.path() / "src_revision")) << "no revision while the files it stands for may be lost";
  const auto first = inode();
  EXPECT_TRUE(write(true).empty());
  EXPECT_EQ(inode(), first) << "the same text is not written again";
  EXPECT_EQ(ReadWholeFile(dir.path() / "src_revision"), "7");

  // One entry changed near the end: the whole text is written anew.
  table->Find("dir/f29998.lua")->md5 = "changed";
  EXPECT_TRUE(write(true).empty());
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadWholeFile(manifest), ManifestText(*table));
  EXPECT_FALSE(fs::exists(manifest.string() + ".tmp"));

  // An empty table gives an empty file, which then stays.
  side.manifest = std::make_shared<ManifestTable>();
  EXPECT_TRUE(write(true).empty());
  EXPECT_EQ(ReadWholeFile(manifest), "");
  const auto empty = inode();
  EXPECT_TRUE(write(true).empty());
  EXPECT_EQ(inode(), empty);
}

TEST(AtomicWrite, FlushingDownloadedFilesNamesAFileThatIsNotThere) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  ASSERT_EQ(WriteFileAtomically(dir.path() / "Lua/a/b/deep.lua", "x", false), "");
  ASSERT_EQ(WriteFileAtomically(dir.path() / "Res/top.bin", "y", false), "");
  // The names are relative to the folder, and an empty list succeeds.
  EXPECT_EQ(FlushDownloadedFiles(folder, {"Lua/a/b/deep.lua", "Res/top.bin"}), "");
  EXPECT_EQ(FlushDownloadedFiles(folder, {}), "");
  // The file that exists comes first, so the error has to name the one that failed, not simply the
  // first in the list.
  const std::string error = FlushDownloadedFiles(folder, {"Res/top.bin", "Lua/gone.lua"});
  EXPECT_NE(error.find("Lua/gone.lua"), std::string::npos) << error;
}

TEST(AtomicWrite, ReadWholeFileOfMissingFileIsEmptyOptional) {
  TempDir dir;
  EXPECT_FALSE(ReadWholeFile(dir.path() / "missing").has_value());
  // A folder reads as no file. An empty file is different: it gives an empty string, as the tests
  // above rely on.
  EXPECT_FALSE(ReadWholeFile(dir.path()).has_value());
}

}  // namespace

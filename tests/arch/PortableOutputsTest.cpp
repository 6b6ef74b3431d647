// What peers and stored files depend on is the same, byte for byte, whatever processor wrote
// it: each case makes its outputs from fixed inputs and compares them with the golden files
// under golden/, written once by the x86-64 build. The ARM builds run the same cases under
// qemu-user. Inputs carry bytes of 0x80 and above wherever a text or key goes in, since that
// is where a signed or unsigned `char` would show.
//
// VORN_WRITE_GOLDEN=1 writes the golden files anew from this build instead of comparing
// (done on x86-64 only; the files are committed). Outputs under the keys of the build
// settings are golden for config/dev-settings.json only; built with other settings, those
// cases skip (VORN_GOLDEN_SETTINGS).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/TempDir.h"
#include "diag/LogFile.h"
#include "diag/StatisticRecords.h"
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/VersionFiles.h"
#include "net/NetWork.h"
#include "release_cipher.h"
#include "util/Tools.h"
#include "util/cipher/AES.h"
#include "util/cipher/Base64.h"
#include "util/cipher/ByteCore.h"
#include "util/cipher/Interpreter.h"
#include "util/cipher/KitTools.h"
#include "util/cipher/LoginAES.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kGolden = fs::path(VORN_SOURCE_DIR) / "tests/arch/golden";

#ifdef VORN_GOLDEN_SETTINGS
#define SKIP_UNLESS_GOLDEN_SETTINGS()
#else
#define SKIP_UNLESS_GOLDEN_SETTINGS() \
  GTEST_SKIP() << "built with other settings than config/dev-settings.json, whose keys the golden outputs use"
#endif

bool WritingGolden() {
  const char* value = std::getenv("VORN_WRITE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Printable ASCII as it is, everything else as \xHH, so a golden line is one readable line.
std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

// Named outputs, compared with (or written to) one golden file of "name = escaped bytes"
// lines; each output that differs is reported by name.
class Outputs {
 public:
  void Add(const std::string& name, const std::string& bytes) { values_[name] = Escaped(bytes); }
  void Add(const std::string& name, const Bytes& bytes) { Add(name, AsText(bytes)); }

  void Check(const std::string& goldenName) const {
    const fs::path file = kGolden / goldenName;
    std::string text;
    for (const auto& [name, value] : values_) text += name + " = " + value + "\n";
    if (WritingGolden()) {
      WriteAll(file, text);
      return;
    }
    ASSERT_TRUE(fs::exists(file)) << file << " is missing; write it on x86-64 with VORN_WRITE_GOLDEN=1";
    std::map<std::string, std::string> golden;
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(" = ");
      if (at != std::string::npos) golden[line.substr(0, at)] = line.substr(at + 3);
    }
    for (const auto& [name, value] : values_) {
      const auto found = golden.find(name);
      if (found == golden.end()) {
        ADD_FAILURE() << goldenName << ": no golden value for " << name;
      } else {
        EXPECT_EQ(value, found->second) << goldenName << ": " << name;
      }
    }
    EXPECT_EQ(golden.size(), values_.size()) << goldenName << " holds outputs this build no longer makes";
  }

 private:
  std::map<std::string, std::string> values_;
};

// Every regular file below `root`, by its path relative to it.
std::map<std::string, std::string> TreeFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path());
  }
  return files;
}

// A whole folder compared with (or written to) golden/<goldenName>/, file by file.
void CheckTree(const fs::path& root, const std::string& goldenName) {
  const fs::path golden = kGolden / goldenName;
  const auto made = TreeFiles(root);
  if (WritingGolden()) {
    fs::remove_all(golden);
    for (const auto& [name, bytes] : made) WriteAll(golden / name, bytes);
    return;
  }
  ASSERT_TRUE(fs::is_directory(golden)) << golden << " is missing; write it on x86-64 with VORN_WRITE_GOLDEN=1";
  const auto expected = TreeFiles(golden);
  for (const auto& [name, bytes] : expected) {
    const auto found = made.find(name);
    if (found == made.end()) {
      ADD_FAILURE() << goldenName << ": " << name << " was not written";
    } else {
      EXPECT_EQ(Escaped(found->second), Escaped(bytes)) << goldenName << ": " << name;
    }
  }
  for (const auto& [name, bytes] : made) {
    EXPECT_TRUE(expected.count(name) != 0) << goldenName << ": " << name << " was written but has no golden copy";
  }
}

// Every byte value once, then a UTF-8 text with characters of two, three and four bytes.
Bytes AllBytes() {
  Bytes bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}
const std::string kText = "Vorn \xe6\x97\xa5\xe5\xbf\x97 caf\xc3\xa9 \xf0\x9f\x8e\xae 0123456789 ~\x7f end";
// A text with an ill-formed sequence (a lone continuation byte and a cut-off lead byte).
const std::string kIllFormed = std::string("bad \x80 here \xe6\x97", 13);

TEST(PortableOutputs, CiphersDigestsAndTextCiphersMatchTheGoldenOnes) {
  Outputs out;
  const Bytes all = AllBytes();
  const std::string allText = AsText(all);

  // The byte key: its expansion and keys, and the transform over every byte value.
  const auto expanded = Zephal::Core::ByteCore::TranWord("abc\xe6\x97\xa5");
  out.Add("bytekey.tranword", AsText(Bytes(expanded.begin(), expanded.end())));
  for (const auto& [label, word, lock, complex] :
       std::vector<std::tuple<std::string, std::string, std::string, bool>>{
           {"ascii", "VornKey", "", false},
           {"utf8", "\xe5\xaf\x86\xe9\x92\xa5key", "", false},
           {"lock", "VornKey", "\xc3\xbf\xc3\xbelock", false},
           {"lock.complex", "VornKey", "\xc3\xbf\xc3\xbelock", true},
           {"high.complex", "\xff\xfe\x80word", "\x80\x81\xfe", true}}) {
    const auto key = lock.empty() ? Zephal::Interpreter::GenerateKey(word)
                                  : Zephal::Interpreter::GenerateKey(word, lock, complex);
    ASSERT_NE(key, nullptr) << label;
    out.Add("bytekey.key." + label, AsText(Bytes(key->GetByte().begin(), key->GetByte().end())));
    Bytes data = all;
    out.Add("bytekey.encrypt." + label, Zephal::Interpreter::Encrypt(data, *key));
  }

  // AES in ECB (the kit's) with keys of each length and the default key, and the login's CBC.
  for (const std::string key : {"0123456789abcdef", "0123456789abcdef01234567", "0123456789abcdef0123456789abcdef"}) {
    out.Add("aes.ecb." + std::to_string(key.size() * 8), Zephal::Core::AES::Encrypt(kText, key));
    out.Add("aes.ecb.bytes." + std::to_string(key.size() * 8), Zephal::Core::AES::EncryptBytes(all, key));
  }
  out.Add("aes.ecb.illformed", Zephal::Core::AES::Encrypt(kIllFormed, "0123456789abcdef"));
  out.Add("aes.cbc.login", LoginAES::Encrypt(kText, "fedcba9876543210"));

  out.Add("base64.all", Zephal::Core::Base64::Encode(all));
  out.Add("base64.decode", Zephal::Core::Base64::Decode(Zephal::Core::Base64::Encode(all), "golden"));

  out.Add("md5.text", Zephal::Tools::Md5(kText));
  out.Add("md5.text.upper.connector", Zephal::Tools::Md5(kText, "utf-8", false, true));
  out.Add("md5.text.utf16", Zephal::Tools::Md5(kText, "utf-16"));
  out.Add("md5.text.gb2312", Zephal::Tools::Md5("\xe6\x97\xa5\xe5\xbf\x97", "gb2312"));
  out.Add("md5.illformed", Zephal::Tools::Md5(kIllFormed));
  out.Add("md5.bytes.all", Vorn::Tools::GetMd5ByBytes(std::span<const std::uint8_t>(all)));
  out.Add("md5.string", Vorn::Tools::GetMD5HashFromString(kText));

  for (const int offset : {0, 1, 13, 127, 128, 200, 255}) {
    out.Add("tranchat.a1." + std::to_string(offset),
            Vorn::Tools::TranChatStringA1(kText + " ABCxyz Zz9", static_cast<std::uint8_t>(offset)));
  }
  out.Add("tranchat.a1.illformed", Vorn::Tools::TranChatStringA1(kIllFormed, 3));
  out.Add("hex.ten2hex", Vorn::Tools::Ten2Hex("4294967295"));
  out.Add("hex.hex2ten", std::to_string(Vorn::Tools::Hex2Ten("7fffffff")));
  out.Add("hex.hex2ten.high", std::to_string(Vorn::Tools::Hex2Ten("ffffffff")));
  out.Add("utf8.getbytes.illformed", Vorn::Tools::UTF8GetBytes(kIllFormed));
  out.Add("utf8.getstring.all", Vorn::Tools::UTF8GetString(std::span<const std::uint8_t>(all)));
  out.Check("ciphers.txt");
}

TEST(PortableOutputs, FramedPacketsLogEntriesAndStatisticsBodiesMatchTheGoldenOnes) {
  Outputs out;
  const Bytes all = AllBytes();
  // Bodies of 300 and 70,000 bytes, so every byte of the length is set somewhere.
  const Bytes body(all.begin() + 0x70, all.begin() + 0x90);
  Bytes medium;
  for (int i = 0; i < 10; ++i) medium.insert(medium.end(), all.begin(), all.begin() + 30);
  for (const int head : {0, 1, 2, 4}) {
    out.Add("packet.head" + std::to_string(head), Vorn::NetWork::PackHeadData(body, head));
    const Bytes packed = Vorn::NetWork::PackHeadData(medium, head);
    out.Add("packet.300.head" + std::to_string(head), Bytes(packed.begin(), packed.begin() + head));
  }
  out.Add("packet.empty", Vorn::NetWork::PackHeadData(Bytes{}, 4));
  const Bytes packedBig = Vorn::NetWork::PackHeadData(Bytes(70000, 0xa5), 4);
  out.Add("packet.70000.head", Bytes(packedBig.begin(), packedBig.begin() + 4));
  out.Add("packet.unpacked", Vorn::NetWork::UnpackHeadData(Vorn::NetWork::PackHeadData(body, 4), 4));

  const Vorn::DateTime when{2041, 3, 9, 7, 5, 4};
  out.Add("log.folder", Vorn::LogFile::DayFolderName(when));
  out.Add("log.time", Vorn::LogFile::TimeText(when));
  out.Add("log.entry", Vorn::LogFile::EntryText(kText, when));
  out.Add("log.entry.illformed", Vorn::LogFile::EntryText(kIllFormed, Vorn::DateTime{1999, 12, 31, 23, 59, 59}));

  Vorn::StatisticRecords::AppStartParam start;
  start.devId = "dev-\xe6\x97\xa5";
  start.devModel = "Model \"X\"\n";
  start.devName = kIllFormed;
  start.devType = 2;
  start.cv = "1.2.3";
  start.sys = "Android OS 14 / API-34";
  start.sysSize = 7821;
  start.proType = "ARMv8";
  start.proCount = 8;
  start.graphicsName = "GPU \xc3\xa9";
  start.graphicsTypeint = 11;
  start.graphicsSize = 2048;
  start.only = "launch-1";
  Vorn::StatisticRecords::ErrEvent error{"dev", "launch-1", 255, "error \x01 \xf0\x9f\x8e\xae"};
  Vorn::StatisticRecords::AppForceParam force{"dev", "launch-1", 200, true};
  Vorn::StatisticRecords::EventParam event{"dev", "launch-1", 129};
  Vorn::StatisticRecords::LoadingParam loading{"dev", "salt-\xc3\xa9", -1, 2147483647, "launch-1"};
  out.Add("stats.appstart", Vorn::StatisticRecords::ToJson(start));
  out.Add("stats.err", Vorn::StatisticRecords::ToJson(error));
  out.Add("stats.appforce", Vorn::StatisticRecords::ToJson(force));
  out.Add("stats.event", Vorn::StatisticRecords::ToJson(event));
  out.Add("stats.loading", Vorn::StatisticRecords::ToJson(loading));
  out.Check("records.txt");
}

// The statistics bodies as they are posted (the record under the login key of the build
// settings), the kit's AES under its default key and scripts under the settings' byte key.
TEST(PortableOutputs, OutputsUnderTheKeysOfTheBuildSettingsMatchTheGoldenOnes) {
  SKIP_UNLESS_GOLDEN_SETTINGS();
  Outputs out;
  Vorn::StatisticRecords::EventParam event{"dev-\xe6\x97\xa5", "launch-1", 129};
  Vorn::StatisticRecords::ErrEvent error{"dev", "launch-1", 255, "error \x01 \xf0\x9f\x8e\xae"};
  out.Add("stats.body.event", LoginAES::AESEncrypt(Vorn::StatisticRecords::ToJson(event)));
  out.Add("stats.body.err", LoginAES::AESEncrypt(Vorn::StatisticRecords::ToJson(error)));
  out.Add("aes.ecb.default", Zephal::Core::AES::Encrypt(kText));
  out.Add("aes.cbc.login.default", LoginAES::AESEncrypt(kText));
  std::string script = kText + "\n" + AsText(AllBytes());
  VornPack::EncipherScript(script);
  out.Add("script.enciphered", script);
  out.Check("settings-keyed.txt");
}

// A manifest table with a file past 4 GiB, names JSON must escape, and non-ASCII names.
std::shared_ptr<Vorn::Exclude::ManifestTable> GoldenTable() {
  using Vorn::Exclude::StreamingNMS;
  auto table = std::make_shared<Vorn::Exclude::ManifestTable>();
  const std::vector<std::pair<std::string, std::int64_t>> files = {
      {"Lua/main.lua", 120},
      {"Res/big.ab", 3000000000LL},
      {"Res/huge.ab", 5000000000LL},
      {"Res/\xe6\x97\xa5\xe5\xbf\x97.ab", 2147483648LL},
      {"Res/quote\"back\\slash\ttab.ab", 0},
  };
  for (const auto& [name, size] : files) {
    table->Add(std::make_shared<StreamingNMS>(name, StreamingNMS::GetMD5(name, size), size));
  }
  return table;
}

TEST(PortableOutputs, ManifestsAndRevisionFilesTheHostWritesMatchTheGoldenOnes) {
  using namespace Vorn::Exclude;
  VornTest::TempDir dir("vorn-golden");
  const auto table = GoldenTable();
  for (const auto& [manifest, revisionName, revision] :
       std::vector<std::tuple<std::string, std::string, std::int32_t>>{
           {"src_versions_streaming", "src_revision", 2147483647},
           {"res_versions_streaming", "res_revision", -7}}) {
    const OuterSide side{manifest, table, revisionName, revision};
    const std::string folder = dir.path().string() + "/";  // the host's folders end in "/"
    const auto written = CommitOuterSide(folder, side, PrepareOuterManifest(folder, side), true);
    EXPECT_TRUE(written.failures.empty()) << written.failures.front();
  }
  // And as it reads back: every size past 32 bits survives.
  const ManifestRead read = ParseManifest(ReadAll(dir.path() / "src_versions_streaming"));
  ASSERT_EQ(read.table.size(), table->size());
  EXPECT_EQ(read.table.Find("Res/big.ab")->fileSize, 3000000000LL);
  EXPECT_EQ(read.table.Find("Res/huge.ab")->fileSize, 5000000000LL);
  EXPECT_EQ(ParseRevision(ReadAll(dir.path() / "src_revision")), 2147483647);
  CheckTree(dir.path(), "host-files");
}

// vorn-pack release on a small game: enciphered scripts, both manifests and the revision
// files, as the tool of this build writes them.
TEST(PortableOutputs, AReleaseFromVornPackMatchesTheGoldenTree) {
  SKIP_UNLESS_GOLDEN_SETTINGS();  // the scripts are enciphered with the settings' byte key
  VornTest::TempDir dir("vorn-golden");
  dir.Write("game/Lua/main.lua", "-- \xe6\x97\xa5\xe5\xbf\x97\nprint('main \xc3\xa9')\nreturn 1\n");
  dir.Write("game/Lua/ui/title.lua", std::string("return '\x80\xff\x00\x7f'\n", 13));
  dir.Write("game/Lua/\xe6\x97\xa5.lua", "return 'named in UTF-8'\n");
  dir.Write("game/Res/a.ab", AsText(AllBytes()));
  dir.Write("game/Res/sub/b.ab", std::string(5000, '\xa5'));
  VornTest::ChildProcess pack("vorn-pack", {"release", (dir.path() / "game").string(), (dir.path() / "out").string(),
                                            "--revision", "3", "--quiet", "--jobs", "2"});
  ASSERT_TRUE(pack.started());
  ASSERT_EQ(pack.Wait(), 0) << pack.output();
  CheckTree(dir.path() / "out", "pack");
}

}  // namespace

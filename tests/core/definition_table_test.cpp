#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/DefinitionTable.h"

namespace {

using Vorn::DefinitionTable;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Turns the scanned pairs into owned strings, so a whole scan can be compared with a literal list
// in one step, order included.
Entries Scan(std::string_view text) {
  Entries out;
  for (auto [k, v] : Vorn::ScanDefinitionEntries(text)) out.emplace_back(std::string(k), std::string(v));
  return out;
}

TEST(DefinitionText, OnlyLinesEndedByCrLfWithAColonAreEntries) {
  struct Case {
    const char* name;
    std::string text;
    Entries expected;
  };
  // A line must end in CR LF to count, and the first colon splits it. In the mixed case
  // "sA:1\nsB:2\r\n" the LF still ends its line, so sA is dropped and sB is read cleanly instead
  // of becoming part of sA's value. Only the CR right before the LF belongs to the line end.
  const Case cases[] = {
      {"plain entries", "sA:1\r\nsB:2\r\n", {{"sA", "1"}, {"sB", "2"}}},
      {"LF-only line ends yield nothing", "sA:1\nsB:2\n", {}},
      {"last line without CR LF", "sA:1\r\nsB:2", {{"sA", "1"}}},
      {"colons stay in the value", "sUrl:http://h:80/p\r\n", {{"sUrl", "http://h:80/p"}}},
      {"lone CR stays in the value", "sA:x\ry\r\n", {{"sA", "x\ry"}}},
      {"CR CR LF keeps one CR", "sA:x\r\r\n", {{"sA", "x\r"}}},
      {"line without a colon is skipped", "hello\r\nsA:1\r\n", {{"sA", "1"}}},
      {"LF line does not swallow the next", "sA:1\nsB:2\r\n", {{"sB", "2"}}},
      {"empty key and value are still scanned", ":\r\n", {{"", ""}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.expected) << c.name;
}

TEST(DefinitionNumbers, IntAndFloatForms) {
  struct IntCase {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Blanks around the number and a leading sign are accepted, but the rest must be decimal digits
  // to the end. A value one past either 32-bit limit gives no result; it is neither clamped nor
  // wrapped.
  const IntCase ints[] = {
      {"12", 12}, {" 12 ", 12}, {"+7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"1.5", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {"1 2", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const IntCase& c : ints) EXPECT_EQ(Vorn::ParseDefinitionInt(c.text), c.value) << '"' << c.text << '"';

  struct FloatCase {
    const char* text;
    std::optional<float> value;
  };
  // Commas are accepted as group separators after a digit, so "1,000.5" is 1000.5 while ",5"
  // fails. The two range errors differ: "1e-60" is too small for a float and becomes 0, while
  // "1e40" is too large and gives no result.
  const FloatCase floats[] = {
      {"1.5", 1.5f}, {" -0.25 ", -0.25f}, {"3", 3.0f}, {".5", 0.5f}, {"5.", 5.0f}, {"1e3", 1000.0f},
      {"2.5E-1", 0.25f}, {"1,000.5", 1000.5f}, {"1e-60", 0.0f}, {"1e40", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"1e", std::nullopt}, {"1.2.3", std::nullopt}, {",5", std::nullopt},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(Vorn::ParseDefinitionFloat(c.text), c.value) << '"' << c.text << '"';
  // The written word is accepted as infinity, although a number that overflows is refused.
  EXPECT_TRUE(std::isinf(*Vorn::ParseDefinitionFloat("-Infinity")));
}

TEST(DefinitionTableApply, TypeLettersAndSkippedEntries) {
  DefinitionTable table;
  table.ApplyText(
      "bUpper:TRUE\r\n"
      "bOne:1\r\n"
      "bSpaced: true\r\n"
      "iSpaced: 12 \r\n"
      "iBad:twelve\r\n"
      "iAfterBad:5\r\n"
      "iHuge:99999999999\r\n"
      "fRate:0.75\r\n"
      "fBad:fast\r\n"
      "sUrl:http://127.0.0.1:8080/up\r\n"
      "s:one letter key\r\n"
      "xName:unknown type\r\n"
      " sName:leading space\r\n"
      "sBlank:   \r\n"
      "sEmpty:\r\n"
      "   :blank key\r\n"
      "bLfOnly:true\n");

  // Case does not matter for true, but blanks do: " true" reads as false, while the int parser
  // trims " 12 " to 12.
  EXPECT_TRUE(table.GetAppBoolDefinition("bUpper"));
  EXPECT_FALSE(table.GetAppBoolDefinition("bOne"));
  // A bool that is not true is still stored, as false. The getter also returns false for an absent
  // key, so only this lookup tells the two apart.
  EXPECT_TRUE(table.ContainsDefinitionKey("bSpaced"));
  EXPECT_FALSE(table.GetAppBoolDefinition("bSpaced"));
  EXPECT_EQ(table.GetAppIntDefinition("iSpaced"), 12);
  EXPECT_EQ(table.GetAppIntDefinition("iAfterBad"), 5);
  EXPECT_FLOAT_EQ(table.GetAppFloatDefinition("fRate"), 0.75f);
  EXPECT_EQ(table.GetAppStringDefinition("sUrl"), "http://127.0.0.1:8080/up");

  // These keys leave no record at all. A bad number does not stop the reading either, since
  // iAfterBad, which follows iBad, is stored.
  for (const char* skipped : {"iBad", "iHuge", "fBad", "s", "xName", " sName", "sBlank", "sEmpty", "   ", "bLfOnly"}) {
    EXPECT_FALSE(table.ContainsDefinitionKey(skipped)) << '"' << skipped << '"';
  }
  // Of the 17 lines, ten are skipped above. The seven left are bUpper, bOne, bSpaced, iSpaced,
  // iAfterBad, fRate and sUrl.
  EXPECT_EQ(table.Entries().size(), 7u);
}

// Each thing the format skips or reads otherwise than it looks gives one note, on its line,
// that names the key (or the lines) and what to write instead. Well-formed entries give none.
TEST(DefinitionTableApply, NotesNameWhatIsSkippedAndTheFix) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t line;                 // of the only note; 0 for the text as a whole
    std::vector<std::string> parts;   // empty: no note at all
  };
  const Case cases[] = {
      {"well-formed entries and blank lines", "bOn:true\r\nbOff:False\r\n\r\niN: -3 \r\n \t\r\nfF:0.5\r\nsS:x:y\r\n", 0, {}},
      {"'=' for the colon", "sA:1\r\niLogEvery=60\r\n", 2, {"\"iLogEvery=60\"", "no colon", "not read", "iLogEvery:60"}},
      {"a line of text without a colon", "just words\r\n", 1, {"\"just words\"", "no colon", "key:value"}},
      {"LF-only file", "sHotUrl:http://h\niMaxLives:3\n", 0, {"LF only", "none of its 2 entries", "CR LF"}},
      {"one LF-only line among CR LF ones", "sA:1\r\nsB:2\nsC:3\r\n", 2, {"line 2 ends in LF only", "CR LF"}},
      {"last line without a line end", "sA:1\r\niMaxLives:3", 2, {"\"iMaxLives:3\"", "no line end", "CR LF"}},
      {"int that does not parse", "iMaxLives:seven\r\n", 1, {"iMaxLives", "\"seven\"", "keeps 0", "iMaxLives:3"}},
      {"int that overflows keeps the earlier value", "iMaxLives:4\r\niMaxLives:99999999999\r\n", 2,
       {"iMaxLives", "\"99999999999\"", "keeps 4"}},
      {"float that does not parse", "fSpeed:fast\r\n", 1, {"fSpeed", "\"fast\"", "keeps 0", "fSpeed:0.5"}},
      {"bool that is neither true nor false", "bMusic:yes\r\n", 1, {"bMusic", "\"yes\"", "is false", "true or false"}},
      {"bool with a blank before true", "bMusic: true\r\n", 1, {"bMusic", "\" true\""}},
      {"key without a type letter, an integer", "MaxLives:3\r\n", 1, {"\"MaxLives\"", "b, i, f or s", "iMaxLives"}},
      {"key without a type letter, a text", "PlayerName:Ada\r\n", 1, {"\"PlayerName\"", "such as sPlayerName"}},
      {"key without a type letter, a flag", "Music:TRUE\r\n", 1, {"\"Music\"", "such as bMusic"}},
      {"key without a type letter, a fraction", "Speed: 0.5\r\n", 1, {"\"Speed\"", "such as fSpeed"}},
      {"key with a blank before it", " sName:x\r\n", 1, {"\" sName\"", "white space"}},
      {"one-letter key", "s:x\r\n", 1, {"\"s\"", "shorter than two"}},
  };
  for (const Case& c : cases) {
    DefinitionTable table;
    const auto notes = table.ApplyText(c.text);
    if (c.parts.empty()) {
      EXPECT_TRUE(notes.empty()) << c.name << ": " << notes.front().text;
      continue;
    }
    ASSERT_EQ(notes.size(), 1u) << c.name;
    EXPECT_EQ(notes[0].line, c.line) << c.name;
    for (const std::string& part : c.parts) EXPECT_NE(notes[0].text.find(part), std::string::npos) << c.name << ": " << notes[0].text;
  }
}

// A byte order mark at the start is not part of the first key, whichever source the text
// comes from; a later one is an ordinary character of its line.
TEST(DefinitionTableApply, LeadingByteOrderMarkIsNotPartOfTheFirstKey) {
  DefinitionTable table;
  // The one note is for the second line, whose key starts with the mark and not with a type
  // letter.
  EXPECT_TRUE(table.ApplyText("\xEF\xBB\xBFsHotUrl:http://h\r\n\xEF\xBB\xBFsLater:x\r\n").size() == 1u);
  EXPECT_EQ(table.GetAppStringDefinition("sHotUrl"), "http://h");
  EXPECT_FALSE(table.ContainsDefinitionKey("sLater"));
}

TEST(DefinitionTableApply, LaterEntriesAndLaterTextsWin) {
  DefinitionTable table;
  table.ApplyText("sHotUrl:first\r\nsHotUrl:second\r\niN:1\r\n");
  EXPECT_EQ(table.GetAppStringDefinition("sHotUrl"), "second");
  table.ApplyText("sHotUrl:third\r\n");
  EXPECT_EQ(table.GetAppStringDefinition("sHotUrl"), "third");
  // The second text does not name iN, so its value from the first text stays.
  EXPECT_EQ(table.GetAppIntDefinition("iN"), 1);
}

TEST(DefinitionTableAccess, GettersSettersAndForeignFields) {
  DefinitionTable table;
  // The last argument says whether a missing key may be created. With false the setter reports
  // failure and leaves the table as it was.
  EXPECT_FALSE(table.SetAppIntDefinition("iMissing", 3, false));
  EXPECT_FALSE(table.ContainsDefinitionKey("iMissing"));
  // The string getter has two empty answers: an absent key gives an empty string, while a record
  // created by another type's setter gives nullopt until a string is set.
  EXPECT_EQ(table.GetAppStringDefinition("sAbsent"), std::optional<std::string>(""));
  EXPECT_EQ(table.GetAppIntDefinition("iAbsent"), 0);
  EXPECT_FALSE(table.GetAppBoolDefinition("bAbsent"));
  EXPECT_EQ(table.GetAppFloatDefinition("fAbsent"), 0.0f);

  EXPECT_TRUE(table.SetAppIntDefinition("iCount", 4, true));
  EXPECT_TRUE(table.SetAppStringDefinition("sName", "vorn", true));
  // A record made by another type's setter keeps that type's fresh field.
  EXPECT_EQ(table.GetAppStringDefinition("iCount"), std::nullopt);
  EXPECT_EQ(table.GetAppIntDefinition("sName"), 0);
  // A setter on an existing key changes only its own field.
  EXPECT_TRUE(table.SetAppStringDefinition("iCount", "four", false));
  EXPECT_EQ(table.GetAppIntDefinition("iCount"), 4);
  EXPECT_EQ(table.GetAppStringDefinition("iCount"), "four");

  struct BoolCase {
    const char* name;
    bool (*set)(DefinitionTable&);
    bool expected;
  };
  // The cases share the table and the key bX, so the first creates the record and the rest
  // overwrite it. Of the integers, 1 counts as true and 2 does not; strings follow the same rule
  // as the text format.
  const BoolCase bools[] = {
      {"bool true", [](DefinitionTable& t) { return t.SetAppBoolDefinition("bX", true, true); }, true},
      {"int 1", [](DefinitionTable& t) { return t.SetAppBoolDefinition("bX", 1, true); }, true},
      {"int 2", [](DefinitionTable& t) { return t.SetAppBoolDefinition("bX", 2, true); }, false},
      {"string TrUe", [](DefinitionTable& t) { return t.SetAppBoolDefinition("bX", "TrUe", true); }, true},
      {"string yes", [](DefinitionTable& t) { return t.SetAppBoolDefinition("bX", std::string("yes"), true); }, false},
  };
  for (const BoolCase& c : bools) {
    EXPECT_TRUE(c.set(table)) << c.name;
    EXPECT_EQ(table.GetAppBoolDefinition("bX"), c.expected) << c.name;
  }
}

}  // namespace

/*
 * Checks TextEncoding against a table of known text and byte pairs, then probes its lookup,
 * replacement, range, streaming and description behaviour. Text is held as UTF-8, while indexes
 * and counts on the text side are in UTF-16 units and on the byte side in bytes, so one emoji is
 * four bytes of UTF-8 but two characters. The two B helpers build the expected byte arrays, and
 * Samples feeds both table-driven tests at the top. Several checks repeat a call through Tools,
 * which must give the same answer as the encoding object. The streaming tests depend on call
 * order, because a decoder or encoder holds an unfinished sequence until the next piece, a flush
 * or a reset.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/TextEncoding.h"
#include "util/Tools.h"
#include "util/Utf.h"

namespace {

using Vorn::Bytes;
using Vorn::CharArray;
using Vorn::NormalizationForm;
using Vorn::TextEncoding;
using Vorn::Tools;

// Takes ints so that one list can mix character literals with values above 0x7F, as in B({'c',
// 0xE9}); each value is then narrowed to a byte.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// A literal passed here ends at its first zero byte, since the string_view is built from a C
// string. Bytes that contain zeros, such as UTF-16 data, therefore go through the list form above.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Texts that each encoding can hold, with their bytes as other software writes them.
struct Sample {
  const char* name;
  int codePage;
  std::string text;  // UTF-8
  // The encoded text alone, with no preamble in front, because GetBytes is expected to return
  // exactly this.
  Bytes bytes;
};

std::vector<Sample> Samples() {
  // The emoji U+1F600 shows the UTF-16 arithmetic: less 0x10000 it leaves 0xF600, whose top ten
  // bits give 0xD83D and whose low ten bits give 0xDE00. In little-endian order that is 3D D8 00
  // DE, the end of the utf-16 row.
  return {
      {"utf-8", 65001, "h\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80", B("h\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80")},
      {"utf-16", 1200, "A\xE4\xB8\xAD\xF0\x9F\x98\x80", B({0x41, 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE})},
      {"UTF-16BE", 1201, "A\xE4\xB8\xAD", B({0, 0x41, 0x4E, 0x2D})},
      {"utf-32", 12000, "A\xF0\x9F\x98\x80", B({0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00})},
      {"us-ascii", 20127, "plain text 123", B("plain text 123")},
      {"iso-8859-1", 28591, "caf\xC3\xA9 \xC3\xBF", B({'c', 'a', 'f', 0xE9, ' ', 0xFF})},
      {"windows-1252", 1252, "\xE2\x82\xAC 5 \xE2\x80\x9Cq\xE2\x80\x9D", B({0x80, ' ', '5', ' ', 0x93, 'q', 0x94})},
      {"gb2312", 936, "\xE4\xB8\xAD\xE6\x96\x87", B({0xD6, 0xD0, 0xCE, 0xC4})},
      {"GBK", 936, "\xE4\xB8\xAD\xE6\x96\x87", B({0xD6, 0xD0, 0xCE, 0xC4})},
      {"GB18030", 54936, "\xE4\xB8\xAD\xE2\x82\xAC\xF0\x9F\x98\x80",
       B({0xD6, 0xD0, 0xA2, 0xE3, 0x94, 0x39, 0xFC, 0x36})},
      {"big5", 950, "\xE4\xB8\xAD\xE6\x96\x87", B({0xA4, 0xA4, 0xA4, 0xE5})},
      {"shift_jis", 932, "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1", B({0x93, 0xFA, 0x96, 0x7B, 0xB1})},
      {"euc-kr", 51949, "\xED\x95\x9C\xEA\xB5\xAD", B({0xC7, 0xD1, 0xB1, 0xB9})},
  };
}

TEST(TextEncodingSamples, EncodeAndDecodeAsOtherSoftwareDoes) {
  for (const Sample& s : Samples()) {
    const TextEncoding enc = TextEncoding::GetEncoding(s.name);
    EXPECT_EQ(enc.CodePage(), s.codePage) << s.name;
    EXPECT_EQ(enc.GetBytes(s.text), s.bytes) << s.name;
    EXPECT_EQ(enc.GetString(s.bytes), s.text) << s.name;
    // Characters are counted in UTF-16 units even for UTF-32: "A" and the emoji are 8 bytes there,
    // but count as 3.
    EXPECT_EQ(enc.GetCharCount(s.bytes), static_cast<int>(Vorn::Utf::Utf16Length(s.text))) << s.name;
    EXPECT_EQ(enc.GetByteCount(s.text), static_cast<int>(s.bytes.size())) << s.name;
    // The same through the character forms and the pass-throughs of Tools.
    const CharArray chars = Tools::EncodingGetChars(enc, s.bytes);
    EXPECT_EQ(chars, Vorn::Utf::Utf8ToUtf16(s.text)) << s.name;
    // The explicit view selects the overload for UTF-16 characters rather than the one for UTF-8
    // text.
    EXPECT_EQ(Tools::EncodingGetBytes(enc, std::u16string_view(chars)), s.bytes) << s.name;
    EXPECT_EQ(Tools::EncodingGetString(enc, std::span<const std::uint8_t>(s.bytes)), s.text) << s.name;
  }
}

TEST(TextEncodingSamples, MaximumCountsBoundEveryResult) {
  for (const Sample& s : Samples()) {
    const TextEncoding enc = TextEncoding::GetEncoding(s.name);
    const int chars = static_cast<int>(Vorn::Utf::Utf16Length(s.text));
    // The maximum is asked for by UTF-16 units, not by the length of the UTF-8 string, so the
    // count is converted first.
    EXPECT_LE(enc.GetByteCount(s.text), enc.GetMaxByteCount(chars)) << s.name;
    EXPECT_LE(enc.GetCharCount(s.bytes), enc.GetMaxCharCount(static_cast<int>(s.bytes.size()))) << s.name;
    // Garbage decodes to at most the maximum as well.
    const Bytes junk = B({0xFF, 0x81, 0x00, 0xD8, 0xE4, 0x80});
    // Six bytes also leave a two-byte remainder in UTF-32, so the bound must cover an incomplete
    // last unit too.
    EXPECT_LE(enc.GetCharCount(junk), enc.GetMaxCharCount(static_cast<int>(junk.size()))) << s.name;
  }
  EXPECT_THROW(TextEncoding::UTF8().GetMaxByteCount(-1), std::out_of_range);
  EXPECT_THROW(TextEncoding::UTF8().GetMaxCharCount(-1), std::out_of_range);
}

TEST(TextEncodingLookup, NamesAliasesAndCodePages) {
  struct Case {
    const char* name;
    int codePage;
    // The one name reported back whichever alias was used, compared with its exact case: "GBK" and
    // "cp936" both report "gb2312".
    const char* webName;
  };
  const Case cases[] = {
      {"UTF-8", 65001, "utf-8"},   {"utf8", 65001, "utf-8"},           {"unicode", 1200, "utf-16"},
      {"utf-16le", 1200, "utf-16"}, {"UTF-32", 12000, "utf-32"},       {"ASCII", 20127, "us-ascii"},
      {"latin1", 28591, "iso-8859-1"}, {"cp1252", 1252, "Windows-1252"}, {"GBK", 936, "gb2312"},
      {"cp936", 936, "gb2312"},     {"gb18030", 54936, "GB18030"},      {"Big5", 950, "big5"},
      {"Shift-JIS", 932, "shift_jis"}, {"sjis", 932, "shift_jis"},      {"EUC-KR", 51949, "euc-kr"},
      {" utf-8 ", 65001, "utf-8"},
  };
  for (const Case& c : cases) {
    const TextEncoding enc = TextEncoding::GetEncoding(c.name);
    EXPECT_EQ(enc.CodePage(), c.codePage) << c.name;
    EXPECT_EQ(enc.WebName(), c.webName) << c.name;
    // Looking up by number must give an encoding equal to the one found by name, so aliases that
    // share a code page are interchangeable.
    EXPECT_TRUE(TextEncoding::GetEncoding(c.codePage).Equals(enc)) << c.name;
  }
  EXPECT_THROW(TextEncoding::GetEncoding("x-klingon"), std::invalid_argument);
  EXPECT_THROW(TextEncoding::GetEncoding(12345), std::invalid_argument);
  // Find answers an unknown name with an empty optional, where GetEncoding throws.
  EXPECT_FALSE(TextEncoding::Find("").has_value());
  EXPECT_EQ(TextEncoding::Default().CodePage(), 65001);
}

TEST(TextEncodingReplacement, UnencodableAndInvalidBecomeReplacements) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(TextEncoding::ASCII().GetBytes("caf\xC3\xA9"), B("caf?"));
  EXPECT_EQ(TextEncoding::Latin1().GetBytes("\xE4\xB8\xAD"), B("?"));
  // The literal is split before "b" because a hex escape takes every hex digit that follows, and
  // "\x80b" would be read as one escape.
  EXPECT_EQ(TextEncoding::GetEncoding("gbk").GetBytes("a\xF0\x9F\x98\x80" "b"), B("a?b"));  // one '?' for the pair
  EXPECT_EQ(TextEncoding::ASCII().GetString(B({'a', 0x80, 'b'})), "a" + fffd + "b");
  EXPECT_EQ(TextEncoding::GetEncoding("gbk").GetString(B({'a', 0xD6})), "a" + fffd);  // cut at the end
  EXPECT_EQ(TextEncoding::Unicode().GetString(B({0x41, 0x00, 0x42})), "A" + fffd);    // odd byte
  // A lone surrogate in a character array encodes as U+FFFD (or "?").
  const CharArray lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(TextEncoding::UTF8().GetBytes(std::u16string_view(lone)), B("a" + fffd + "b"));
  // U+FFFD in little-endian order is FD FF, so the lone surrogate still takes exactly two bytes.
  EXPECT_EQ(TextEncoding::Unicode().GetBytes(std::u16string_view(lone)), B({'a', 0, 0xFD, 0xFF, 'b', 0}));
  EXPECT_EQ(TextEncoding::ASCII().GetBytes(std::u16string_view(lone)), B("a?b"));
}

TEST(TextEncodingRanges, IndexAndCountFormsWorkInCharacters) {
  const TextEncoding utf8 = TextEncoding::UTF8();
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a, 中, two units of 😀, z
  // The units are a at 0, the Chinese character at 1, the emoji at 2 and 3, and z at 4. Three
  // units from index 1 therefore give 3 + 4 = 7 bytes.
  EXPECT_EQ(utf8.GetBytes(text, 1, 3), B("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_EQ(utf8.GetByteCount(text, 4, 1), 1);
  // A start equal to the length, here 5, is allowed when the count is zero.
  EXPECT_EQ(utf8.GetBytes(text, 5, 0), Bytes{});
  // 4 + 2 = 6 goes past the 5 units, although the string has 9 bytes.
  EXPECT_THROW(utf8.GetBytes(text, 4, 2), std::out_of_range);
  EXPECT_THROW(utf8.GetBytes(text, -1, 1), std::out_of_range);

  const Bytes bytes = B("xy\xE4\xB8\xAD");
  // For byte input the index and count are in bytes: two are skipped, then the three of one
  // character are read.
  EXPECT_EQ(utf8.GetString(bytes, 2, 3), "\xE4\xB8\xAD");
  EXPECT_EQ(utf8.GetCharCount(bytes, 0, 2), 2);
  EXPECT_EQ(utf8.GetChars(bytes, 1, 1), CharArray(u"y"));
  EXPECT_THROW(utf8.GetString(bytes, 3, 3), std::out_of_range);
}

TEST(TextEncodingRanges, TargetFormsWriteInPlaceAndReportTheCount) {
  const TextEncoding gbk = TextEncoding::GetEncoding("gbk");
  Bytes target(8, 0xEE);
  // Two characters become three bytes, written from offset 3. The 0xEE filler shows that nothing
  // before or after them is touched.
  EXPECT_EQ(gbk.GetBytes("x\xE4\xB8\xAD", 0, 2, target, 3), 3);
  EXPECT_EQ(target, B({0xEE, 0xEE, 0xEE, 'x', 0xD6, 0xD0, 0xEE, 0xEE}));
  Bytes small(2, 0);
  EXPECT_THROW(gbk.GetBytes("x\xE4\xB8\xAD", 0, 2, small, 0), std::out_of_range);
  EXPECT_EQ(small, Bytes(2, 0));  // untouched when it does not fit

  CharArray chars(4, u'.');
  // Three bytes decode to two characters, placed at 1 and 2 of the four, so the dots at both ends
  // stay.
  EXPECT_EQ(gbk.GetChars(B({0xD6, 0xD0, 'q'}), 0, 3, chars, 1), 2);
  EXPECT_EQ(chars, CharArray(u".\u4E2Dq."));
  EXPECT_THROW(gbk.GetChars(B({'a', 'b'}), 0, 2, chars, 3), std::out_of_range);
}

TEST(TextEncodingStreams, DecoderKeepsASequenceCutBetweenPieces) {
  struct Case {
    const char* name;
    Bytes whole;
    std::string text;
  };
  const Case cases[] = {
      {"utf-8", B("\xE4\xB8\xAD\xF0\x9F\x98\x80"), "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"gbk", B({0xD6, 0xD0, 0xCE, 0xC4}), "\xE4\xB8\xAD\xE6\x96\x87"},
      {"utf-16", B({0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE}), "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // Every cut point: the two pieces together give the whole text.
    for (std::size_t cut = 0; cut <= c.whole.size(); ++cut) {
      // A new decoder for each cut keeps bytes held from one round out of the next. The cuts at 0
      // and at the full size also cover an empty first or last piece.
      Vorn::TextDecoder decoder = TextEncoding::GetEncoding(c.name).GetDecoder();
      const std::span<const std::uint8_t> all(c.whole);
      std::string out = decoder.Decode(all.first(cut));
      // The second argument marks the last piece, so anything still incomplete is flushed rather
      // than held.
      out += decoder.Decode(all.subspan(cut), true);
      EXPECT_EQ(out, c.text) << c.name << " cut at " << cut;
    }
  }
  // Flushing an incomplete tail gives U+FFFD; Reset drops it.
  Vorn::TextDecoder decoder = TextEncoding::UTF8().GetDecoder();
  // Only "a" can be given out yet; E4 and B8 wait for a third byte, and the flush on the next line
  // turns both into a single U+FFFD.
  EXPECT_EQ(decoder.Decode(B("a\xE4\xB8")), "a");
  EXPECT_EQ(decoder.Decode({}, true), "\xEF\xBF\xBD");
  EXPECT_EQ(decoder.Decode(B("\xE4")), "");
  decoder.Reset();
  EXPECT_EQ(decoder.Decode(B("b"), true), "b");
}

TEST(TextEncodingStreams, EncoderKeepsASurrogatePairCutBetweenPieces) {
  Vorn::TextEncoder encoder = TextEncoding::UTF8().GetEncoder();
  const CharArray pair = u"\U0001F600";
  // The high half alone yields no bytes and is held until the low half arrives in the next call.
  EXPECT_EQ(encoder.EncodeChars(std::u16string_view(pair).substr(0, 1)), Bytes{});
  EXPECT_EQ(encoder.EncodeChars(std::u16string_view(pair).substr(1), true), B("\xF0\x9F\x98\x80"));
  // The flush before this left nothing held, so the same encoder can start again; here the high
  // half is the last piece and becomes U+FFFD.
  EXPECT_EQ(encoder.EncodeChars(std::u16string_view(pair).substr(0, 1), true), B("\xEF\xBF\xBD"));
}

TEST(TextEncodingMembers, DescriptionsCloneAndNormalisation) {
  const TextEncoding utf8 = TextEncoding::UTF8();
  EXPECT_EQ(utf8.GetPreamble(), B("\xEF\xBB\xBF"));
  EXPECT_EQ(TextEncoding::Unicode().GetPreamble(), B({0xFF, 0xFE}));
  EXPECT_EQ(TextEncoding::BigEndianUnicode().GetPreamble(), B({0xFE, 0xFF}));
  EXPECT_EQ(TextEncoding::GetEncoding("gbk").GetPreamble(), Bytes{});
  EXPECT_EQ(utf8.GetBytes("x"), B("x"));  // GetBytes never writes the preamble

  EXPECT_TRUE(utf8.IsReadOnly());
  // A clone can be modified while its source stays read-only, yet the two compare equal and so
  // must share a hash code.
  const TextEncoding copy = Tools::EncodingClone(utf8);
  EXPECT_FALSE(copy.IsReadOnly());
  EXPECT_TRUE(Tools::EncodingEquals(copy, utf8));
  EXPECT_EQ(Tools::EncodingGetHashCode(copy), Tools::EncodingGetHashCode(utf8));
  EXPECT_FALSE(utf8.Equals(TextEncoding::Unicode()));

  EXPECT_TRUE(TextEncoding::ASCII().IsSingleByte());
  EXPECT_TRUE(TextEncoding::Latin1().IsSingleByte());
  EXPECT_FALSE(TextEncoding::GetEncoding("gbk").IsSingleByte());
  EXPECT_EQ(Tools::EncodingWindowsCodePage(TextEncoding::GetEncoding("shift_jis")), 932);
  EXPECT_EQ(Tools::EncodingEncodingName(utf8), "Unicode (UTF-8)");

  EXPECT_TRUE(Tools::IsAlwaysNormalized(TextEncoding::ASCII()));
  EXPECT_TRUE(Tools::IsAlwaysNormalized(TextEncoding::Latin1()));
  EXPECT_FALSE(Tools::IsAlwaysNormalized(utf8));
  // Given a normalization form instead of bytes, this overload decodes nothing: it answers whether
  // the encoding's text is always in that form.
  EXPECT_TRUE(Tools::EncodingGetString(TextEncoding::ASCII(), NormalizationForm::FormKD));
  EXPECT_FALSE(Tools::EncodingGetString(TextEncoding::Latin1(), NormalizationForm::FormD));  // é decomposes
  // The cast makes a value that is none of the accepted forms, which must be rejected rather than
  // answered with false.
  EXPECT_THROW(utf8.IsAlwaysNormalized(static_cast<NormalizationForm>(3)), std::invalid_argument);
}

}  // namespace

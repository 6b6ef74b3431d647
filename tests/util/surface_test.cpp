// The scripts' view of the tools and the cipher kit: real Lua code against the registered
// surface, errors caught with pcall as a script would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "util/DateTime.h"

namespace {

// Each test gets a new fixture and so its own Lua state. Globals set by one chunk, such as the
// helpers defined in the constructor, stay visible to later chunks of the same test but do not
// leak into another.
class UtilSurface : public ::testing::Test {
 protected:
  UtilSurface() {
    // The surface is registered first because the scripts reach everything through the CS table.
    Vorn::Surface::RegisterUtil(L);
    // A helper for the scripts below: the message of an expected error.
    Run(R"(
      function errorOf(f, ...)
        local ok, err = pcall(f, ...)
        assert(not ok, "expected an error")
        return tostring(err)
      end
      function has(text, part) return string.find(text, part, 1, true) ~= nil end
    )");
  }
  // The replaced clock is shared by the whole process. Resetting it here, rather than at the end
  // of a test, restores it even when a check has failed.
  ~UtilSurface() override { Vorn::Clock::SetLocalNowForTesting(nullptr); }

  // Turns a Lua error into a test failure that carries its message. A failed assert ends the
  // chunk, so later lines of that script do not run. FAIL returns from this function only, and the
  // calling test goes on.
  void Run(const std::string& code) {
    try {
      LuaBind::RunChunk(L, code, "=test");
    } catch (const LuaBind::Error& e) {
      FAIL() << e.what();
    }
  }

  LuaBind::State L;
};

TEST_F(UtilSurface, ToolsConversionsAndTheirErrors) {
  // A Lua string serves as both text and bytes, so "a\255" can be passed as ill-formed UTF-8 and
  // comes back with U+FFFD. In the "Zz9abc" case each character moves one step: Z to a, z to A, 9
  // to 0. Errors are matched by parts of their message, which must name the function and the bad
  // value.
  Run(R"(
    local T = CS.Vorn.Tools
    assert(T.Hex2Ten("ff") == 255 and T.Hex2Ten("FFFFFFFF") == -1 and T.Hex2Ten("") == 0)
    assert(T.Ten2Hex("255") == "FF")
    local e = errorOf(T.Ten2Hex, "abc")
    assert(has(e, 'Ten2Hex: "abc" is not a decimal number'), e)
    e = errorOf(T.Ten2Hex, "-1")
    assert(has(e, "Ten2Hex") and has(e, "outside"), e)
    assert(T.TranChatStringA1("Zz9abc", 1) == "aA0bcd")
    assert(T.TranChatStringA1(nil, 0) == nil and T.TranChatStringA1(nil, 4) == "")
    assert(T.UTF8GetString(T.UTF8GetBytes("中文")) == "中文")
    assert(T.UTF8GetString("a\255") == "a\u{FFFD}")
    assert(T.GetMd5ByBytes("abc") == "900150983cd24fb0d6963f7d28e17f72")
    assert(T.GetMD5HashFromString("abc") == T.GetMd5ByBytes("abc"))
    e = errorOf(function() return T() end)
    assert(has(e, "Vorn.Tools does not have a constructor!"), e)
  )");
}

TEST_F(UtilSurface, DateTimesAreOsDateTables) {
  // Epoch seconds depend on the zone, so it is fixed before any conversion. In UTC the clock set
  // below reads as 1736944200.
  setenv("TZ", "UTC", 1);
  Vorn::Clock::SetLocalNowForTesting([] { return Vorn::DateTime{2025, 1, 15, 12, 30, 0}; });
  // A table with no hour means noon, hence 12 * 3600. The order of check and rounding shows at
  // both ends: 59.9999999999 is inside the range and rounds to 60, while 60 itself is refused, and
  // -0.25 is refused although it would round to 0. Year 2040 is a valid date but lies past the
  // 32-bit limit.
  Run(R"(
    local T = CS.Vorn.Tools
    assert(T.GetUnixTime({year = 1970, month = 1, day = 1, hour = 0}) == 0)
    assert(T.GetUnixTime(os.date("!*t", 1736944200)) == 1736944200)
    assert(T.GetUnixTime({year = 1970, month = 1, day = 1}) == 12 * 3600)  -- hour defaults to 12
    assert(T.GetUnixTime({year = 1970, month = 1, day = 1, hour = 0, sec = 2.5}) == 2)
    assert(T.GetNowTime() == 1736944200)
    -- The range is checked on the seconds given and the rounding (half to even) comes last,
    -- so a fraction just below 60 rounds up into the next minute instead of failing.
    local function at(sec) return T.GetUnixTime({year = 1970, month = 1, day = 1, hour = 0, min = 0, sec = sec}) end
    for _, case in ipairs({
      {59.9999999999, 60}, {59.5, 60}, {58.5, 58}, {0.5, 0}, {1.5, 2},
      {0.5000000001, 1}, {0.4999999999, 0}, {0, 0}, {59, 59},
    }) do
      local got = at(case[1])
      assert(got == case[2], string.format("sec %.10f gave %d, expected %d", case[1], got, case[2]))
    end
    local e = errorOf(at, 60)
    assert(has(e, "'sec'") and has(e, "0..59"), e)
    e = errorOf(at, -0.25)
    assert(has(e, "'sec'"), e)
    e = errorOf(T.GetUnixTime, {year = 2040, month = 1, day = 1})
    assert(has(e, "GetUnixTime") and has(e, "32-bit"), e)
    e = errorOf(T.GetUnixTime, {year = 2025, month = 13, day = 1})
    assert(has(e, "month 13"), e)
    e = errorOf(T.GetUnixTime, {year = 2025, month = 1})
    assert(has(e, "'day' missing"), e)
  )");
}

TEST_F(UtilSurface, EncodingFamilyForwardsToTheEncodingObject) {
  // Indexes count from zero even though Lua tables start at one: characters 1 and 2 of "A😀" are
  // chars[2] and chars[3]. The argument type picks the form: a string is text or bytes, a table is
  // characters, and a number after the encoding is a normalization form. Lua strings cannot
  // change, so the target form returns the filled bytes as a second result. With ".." and offset 1
  // there is room for one byte but three are needed, which raises an error.
  Run(R"(
    local T, E = CS.Vorn.Tools, CS.Vorn.TextEncoding
    local gbk = E.GetEncoding("GBK")
    assert(T.EncodingCodePage(gbk) == 936 and T.EncodingWebName(gbk) == "gb2312")
    assert(T.EncodingCodePage(E.GetEncoding(65001)) == 65001)
    assert(T.EncodingEquals(gbk, E.GetEncoding(936)) and not T.EncodingEquals(gbk, E.UTF8))
    assert(not T.EncodingEquals(gbk, nil))
    assert(T.EncodingIsReadOnly(gbk) and not T.EncodingIsReadOnly(T.EncodingClone(gbk)))
    assert(T.EncodingGetBytes(gbk, "中文") == "\xD6\xD0\xCE\xC4")
    assert(T.EncodingGetString(gbk, "\xD6\xD0\xCE\xC4") == "中文")
    assert(T.EncodingGetString(gbk, "xx\xD6\xD0", 2, 2) == "中")
    assert(T.EncodingGetByteCount(gbk, "中文") == 4 and T.EncodingGetCharCount(E.UTF8, "中文") == 2)
    assert(T.EncodingGetPreamble(E.UTF8) == "\xEF\xBB\xBF")
    -- Characters are tables of 16-bit code units.
    local chars = T.EncodingGetChars(E.UTF8, "A😀")
    assert(#chars == 3 and chars[1] == 65 and chars[2] == 0xD83D and chars[3] == 0xDE00)
    assert(T.EncodingGetBytes(E.UTF8, chars) == "A😀")
    assert(T.EncodingGetBytes(E.UTF8, chars, 1, 2) == "😀")
    assert(T.EncodingGetByteCount(E.UTF8, chars, 0, 1) == 1)
    -- Target forms: the count written, then the filled array.
    local n, bytes = T.EncodingGetBytes(gbk, "x中", 0, 2, "......", 1)
    assert(n == 3 and bytes == ".x\xD6\xD0..", bytes)
    local m, filled = T.EncodingGetChars(gbk, "\xD6\xD0", 0, 2, {46, 46}, 1)
    assert(m == 1 and filled[1] == 46 and filled[2] == 0x4E2D)
    assert(has(errorOf(T.EncodingGetBytes, gbk, "x中", 0, 2, "..", 1), "do not fit"))
    -- The normalisation question under GetString, and on its own.
    assert(T.EncodingGetString(E.ASCII, 2) == true and T.EncodingGetString(E.Latin1, 2) == false)
    assert(T.IsAlwaysNormalized(E.Latin1) and not T.IsAlwaysNormalized(E.UTF8))
    -- Decoders keep a sequence cut between two pieces.
    local d = T.EncodingGetDecoder(E.UTF8)
    assert(d:GetString("\xE4\xB8") == "" and d:GetString("\xAD") == "中")
    local enc = T.EncodingGetEncoder(gbk)
    assert(enc:GetBytes("中") == "\xD6\xD0")
    assert(has(errorOf(E.GetEncoding, "klingon"), '"klingon" is not a supported encoding'))
  )");
}

TEST_F(UtilSurface, CipherKitClasses) {
  // The clock is fixed before the script runs, so results that depend on the date come out the
  // same on every run.
  Vorn::Clock::SetLocalNowForTesting([] { return Vorn::DateTime{2025, 1, 15, 12, 0, 0}; });
  // Encrypting with and without a key must give different results, and each must decrypt in the
  // same way it was made. The Md5 length of 47 is 16 pairs of digits with 15 separators between
  // them. The last three digits of a Vrw7 number are the count, so 5 gives 005, and after 2503009
  // comes 2503010. Failures come in two kinds: some calls return a string that starts with
  // "Error:", others raise an error that a script has to catch with pcall.
  Run(R"(
    local A, K, V = CS.Zephal.Association, CS.Zephal.Tools, CS.Zephal.Vision
    local text = "角色 role é"
    assert(A.Decrypt(A.Encrypt(text)) == text)
    assert(A.Decrypt(A.Encrypt(text, "0123456789abcdef"), "0123456789abcdef") == text)
    assert(A.Encrypt(text) ~= A.Encrypt(text, "0123456789abcdef"))
    local e = errorOf(A.Encrypt, text, "short")
    assert(has(e, "AES.Encrypt: key is 5 bytes"), e)
    e = errorOf(A.Decrypt, "%%%")
    assert(has(e, "AES.Decrypt") and has(e, "not Base64"), e)
    assert(K.Md5("abc") == "900150983cd24fb0d6963f7d28e17f72")
    assert(K.Md5("abc", "no-such-charset") == K.Md5("abc"))
    assert(K.Md5("abc", "utf-8", false) == "900150983CD24FB0D6963F7D28E17F72")
    assert(#K.Md5("abc", "utf-8", true, true) == 47)
    assert(V.Vrw7Times(5) == "2503005")
    assert(V.Vrw7Times(0) == "Error: Times Number out of bounds! [1-999]")
    assert(V.Vrw7String(" x ") == " x ")
    assert(V.Vrw7String("2503004", "2503009") == "2503010")
    assert(has(errorOf(V.Vrw7String, "25x3004", "25x3004"), "Vrw7String"))
    assert(V.Vrw7File("") == nil)
    assert(V.Vrw7File("", "x") == "Error: filePath is null")
    assert(has(errorOf(function() return A() end), "Zephal.Association does not have a constructor!"))
  )");
}

}  // namespace

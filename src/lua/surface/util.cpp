// CS.Vorn.Tools, CS.Zephal.Association, CS.Zephal.Tools, CS.Zephal.Vision and the text
// encodings the Tools.Encoding... members take.
//
// Values as scripts see them:
// - a date-time is an os.date("*t") table (DateTimeValue.h);
// - bytes are Lua strings;
// - a character array is a table of 16-bit code units (a character outside the BMP is two);
// - an encoding is a CS.Vorn.TextEncoding object, from TextEncoding.GetEncoding(name or code
//   page) or one of its static properties (UTF8, Unicode, BigEndianUnicode, UTF32, ASCII,
//   Latin1, Default);
// - a normalisation form is its number: FormC 1, FormD 2, FormKC 5, FormKD 6.
// Lua strings cannot be written in place, so the overloads of EncodingGetBytes and
// EncodingGetChars that fill a target array return the count written and then the filled
// array.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lua/surface/DateTimeValue.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "util/TextEncoding.h"
#include "util/Tools.h"
#include "util/cipher/Association.h"
#include "util/cipher/KitTools.h"
#include "util/cipher/Vision.h"

namespace Vorn::Surface {
namespace {

using LuaBind::ByteSpan;
using Enc = const TextEncoding&;
using Chars = std::vector<char16_t>;  // a table of 16-bit code units

// Borrows the table's units without copying them, so the view is valid only while chars lives. The
// callers below pass it straight into a call during which their own parameter stays alive; storing
// the view would leave it dangling. An empty table gives a view of length 0.
std::u16string_view View(const Chars& chars) { return {chars.data(), chars.size()}; }
// Copies unit by unit, so the result owns its data and may outlive a temporary passed in. Units
// are neither joined nor checked: U+1F600 comes out as two entries, 0xD83D and 0xDE00.
Chars ToTable(const CharArray& chars) { return Chars(chars.begin(), chars.end()); }

void RegisterEncoding(lua_State* L) {
  LuaBind::Class<TextEncoding>(L, "Vorn.TextEncoding")
      .Static(
          "GetEncoding", [](std::string_view name) { return TextEncoding::GetEncoding(name); }, {"name"})
      .Doc("the encoding of a name ('GBK', 'utf-8') or a code page (936)")
      .Static(
          "GetEncoding", [](int codePage) { return TextEncoding::GetEncoding(codePage); }, {"codePage"})
      .StaticProperty("UTF8", &TextEncoding::UTF8)
      .Doc("UTF-8")
      .StaticProperty("Unicode", &TextEncoding::Unicode)
      .Doc("UTF-16, little-endian")
      .StaticProperty("BigEndianUnicode", &TextEncoding::BigEndianUnicode)
      .Doc("UTF-16, big-endian")
      .StaticProperty("UTF32", &TextEncoding::UTF32)
      .Doc("UTF-32, little-endian")
      .StaticProperty("ASCII", &TextEncoding::ASCII)
      .Doc("7-bit ASCII")
      .StaticProperty("Latin1", &TextEncoding::Latin1)
      .Doc("ISO-8859-1")
      .StaticProperty("Default", &TextEncoding::Default)
      .Doc("the system's default encoding (UTF-8)");

  // What EncodingGetDecoder and EncodingGetEncoder hand out: stateful converters for text
  // that arrives in pieces.
  LuaBind::Class<TextDecoder>(L, "Vorn.TextEncoding.Decoder")
      .Method("GetString", LuaBind::Overloads([](TextDecoder& d, ByteSpan bytes) { return d.Decode(bytes); },
                                              [](TextDecoder& d, ByteSpan bytes, bool flush) {
                                                return d.Decode(bytes, flush);
                                              }),
              {"bytes", "flush"})
      .Doc("decodes the next piece of bytes, keeping an unfinished character for the next call unless flush")
      .Method("GetChars", LuaBind::Overloads([](TextDecoder& d, ByteSpan bytes) { return ToTable(d.DecodeChars(bytes)); },
                                             [](TextDecoder& d, ByteSpan bytes, bool flush) {
                                               return ToTable(d.DecodeChars(bytes, flush));
                                             }),
              {"bytes", "flush"})
      .Doc("like GetString, as a table of 16-bit code units")
      .Method("Reset", LuaBind::Fn<&TextDecoder::Reset>)
      .Doc("forgets a kept unfinished character");
  LuaBind::Class<TextEncoder>(L, "Vorn.TextEncoding.Encoder")
      .Method("GetBytes",
              LuaBind::Overloads([](TextEncoder& e, std::string_view s) { return e.Encode(s); },
                                 [](TextEncoder& e, std::string_view s, bool flush) { return e.Encode(s, flush); },
                                 [](TextEncoder& e, const Chars& chars) { return e.EncodeChars(View(chars)); },
                                 [](TextEncoder& e, const Chars& chars, bool flush) {
                                   return e.EncodeChars(View(chars), flush);
                                 }),
              {"s", "flush"})
      .Doc("encodes the next piece of text, keeping an unfinished surrogate pair for the next call unless flush")
      .Method("Reset", LuaBind::Fn<&TextEncoder::Reset>)
      .Doc("forgets a kept unfinished surrogate");
}

void RegisterTools(lua_State* L) {
  LuaBind::Class<Tools>(L, "Vorn.Tools")
      .Static("GetUnixTime", LuaBind::Fn<&Tools::GetUnixTime>, {"dt"})
      .Doc("the seconds since 1970 of the date-time table dt (local time)")
      .Static("GetNowTime", LuaBind::Fn<&Tools::GetNowTime>)
      .Doc("the seconds since 1970 of now")
      .Static("Hex2Ten", LuaBind::Fn<&Tools::Hex2Ten>, {"hex"})
      .Doc("the value of a hexadecimal text")
      .Static("Ten2Hex", LuaBind::Fn<&Tools::Ten2Hex>, {"ten"})
      .Doc("the uppercase hexadecimal text of a decimal text")
      .Static("UTF8GetBytes", LuaBind::Fn<&Tools::UTF8GetBytes>, {"content"})
      .Doc("the UTF-8 bytes of a text, without a byte order mark")
      .Static("UTF8GetString", [](ByteSpan bytes) { return Tools::UTF8GetString(bytes); }, {"bytes"})
      .Doc("the bytes decoded as UTF-8")
      .Static("GetMD5HashFromString", LuaBind::Fn<&Tools::GetMD5HashFromString>, {"str"})
      .Doc("the MD5 of the text's UTF-8 bytes, 32 lowercase hex digits")
      .Static("GetMd5ByBytes", [](ByteSpan bytes) { return Tools::GetMd5ByBytes(bytes); }, {"bytes"})
      .Doc("the MD5 of the bytes, 32 lowercase hex digits")
      .Static("TranChatStringA1", LuaBind::Fn<&Tools::TranChatStringA1Nullable>, {"contents", "offset"})
      .Doc("the chat text with each character shifted by offset")

      .Static("EncodingBodyName", LuaBind::Fn<&Tools::EncodingBodyName>, {"enc"})
      .Doc("the encoding's body name (for mail bodies)")
      .Static("EncodingCodePage", LuaBind::Fn<&Tools::EncodingCodePage>, {"enc"})
      .Doc("the encoding's code page")
      .Static("EncodingEncodingName", LuaBind::Fn<&Tools::EncodingEncodingName>, {"enc"})
      .Doc("the encoding's readable name")
      .Static("EncodingIsMailNewsDisplay", LuaBind::Fn<&Tools::EncodingIsMailNewsDisplay>, {"enc"})
      .Doc("whether mail and news readers can show text in the encoding")
      .Static("EncodingIsBrowserDisplay", LuaBind::Fn<&Tools::EncodingIsBrowserDisplay>, {"enc"})
      .Doc("whether browsers can show text in the encoding")
      .Static("EncodingIsBrowserSave", LuaBind::Fn<&Tools::EncodingIsBrowserSave>, {"enc"})
      .Doc("whether browsers can save text in the encoding")
      .Static("EncodingIsMailNewsSave", LuaBind::Fn<&Tools::EncodingIsMailNewsSave>, {"enc"})
      .Doc("whether mail and news clients can save text in the encoding")
      // Our encodings have nothing that can be changed; a clone merely reports false.
      .Static("EncodingIsReadOnly", LuaBind::Fn<&Tools::EncodingIsReadOnly>, {"enc"})
      .Doc("whether the encoding object cannot be changed")
      .Static("EncodingIsSingleByte", LuaBind::Fn<&Tools::EncodingIsSingleByte>, {"enc"})
      .Doc("whether every character takes one byte")
      .Static("EncodingHeaderName", LuaBind::Fn<&Tools::EncodingHeaderName>, {"enc"})
      .Doc("the encoding's name for mail headers")
      .Static("EncodingWebName", LuaBind::Fn<&Tools::EncodingWebName>, {"enc"})
      .Doc("the encoding's registered name ('utf-8', 'gb2312')")
      .Static("EncodingWindowsCodePage", LuaBind::Fn<&Tools::EncodingWindowsCodePage>, {"enc"})
      .Doc("the nearest Windows code page")
      .Static("EncodingClone", LuaBind::Fn<&Tools::EncodingClone>, {"enc"})
      .Doc("a copy of the encoding")
      // Anything that is not an encoding (nil included) is not equal.
      .Static("EncodingEquals",
              [](Enc enc, const TextEncoding* value) { return value != nullptr && Tools::EncodingEquals(enc, *value); },
              {"enc", "value"})
      .Doc("whether value is the same encoding (nil and other values are not)")
      .Static("EncodingGetDecoder", LuaBind::Fn<&Tools::EncodingGetDecoder>, {"enc"})
      .Doc("a decoder for bytes that arrive in pieces")
      .Static("EncodingGetEncoder", LuaBind::Fn<&Tools::EncodingGetEncoder>, {"enc"})
      .Doc("an encoder for text that arrives in pieces")
      // Derived from the code page, like equality.
      .Static("EncodingGetHashCode", LuaBind::Fn<&Tools::EncodingGetHashCode>, {"enc"})
      .Doc("a hash of the encoding, equal for equal encodings")
      .Static("EncodingGetMaxByteCount", LuaBind::Fn<&Tools::EncodingGetMaxByteCount>, {"enc", "charCount"})
      .Doc("the most bytes charCount characters can take")
      .Static("EncodingGetMaxCharCount", LuaBind::Fn<&Tools::EncodingGetMaxCharCount>, {"enc", "byteCount"})
      .Doc("the most characters byteCount bytes can give")
      .Static("EncodingGetPreamble", LuaBind::Fn<&Tools::EncodingGetPreamble>, {"enc"})
      .Doc("the encoding's byte order mark, or ''")
      .Static("IsAlwaysNormalized", [](Enc enc) { return Tools::IsAlwaysNormalized(enc); }, {"enc"})
      .Doc("whether the encoding's text is always in normalisation form C")

      // Overloads one by one, each with its own parameter names.
      .Static(
          "EncodingGetByteCount", [](Enc enc, std::string_view value) { return Tools::EncodingGetByteCount(enc, value); },
          {"enc", "value"})
      .Doc("the number of bytes the text (or part of it) takes in the encoding")
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, const Chars& chars) { return Tools::EncodingGetByteCount(enc, View(chars)); }, {"enc", "chars"})
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, const Chars& chars, int index, int count) {
            return Tools::EncodingGetByteCount(enc, View(chars), index, count);
          },
          {"enc", "chars", "index", "count"})
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, std::string_view s, int index, int count) {
            return Tools::EncodingGetByteCount(enc, s, index, count);
          },
          {"enc", "s", "index", "count"})
      .Static(
          "EncodingGetBytes", [](Enc enc, std::string_view s) { return Tools::EncodingGetBytes(enc, s); }, {"enc", "s"})
      .Doc("the text (or part of it) as bytes in the encoding; the forms with a target give the count written and the filled bytes")
      .Static(
          "EncodingGetBytes",
          [](Enc enc, const Chars& chars, int index, int count) {
            return Tools::EncodingGetBytes(enc, View(chars), index, count);
          },
          {"enc", "chars", "index", "count"})
      .Static(
          "EncodingGetBytes",
          [](Enc enc, std::string_view s, int charIndex, int charCount, Bytes bytes, int byteIndex) {
            const int written = Tools::EncodingGetBytes(enc, s, charIndex, charCount, bytes, byteIndex);
            return std::tuple<int, Bytes>(written, std::move(bytes));
          },
          {"enc", "s", "charIndex", "charCount", "bytes", "byteIndex"})
      .Static(
          "EncodingGetBytes", [](Enc enc, const Chars& chars) { return Tools::EncodingGetBytes(enc, View(chars)); },
          {"enc", "chars"})
      .Static(
          "EncodingGetBytes",
          [](Enc enc, std::string_view s, int index, int count) { return Tools::EncodingGetBytes(enc, s, index, count); },
          {"enc", "s", "index", "count"})
      .Static(
          "EncodingGetBytes",
          [](Enc enc, const Chars& chars, int charIndex, int charCount, Bytes bytes, int byteIndex) {
            const int written = Tools::EncodingGetBytes(enc, View(chars), charIndex, charCount, bytes, byteIndex);
            return std::tuple<int, Bytes>(written, std::move(bytes));
          },
          {"enc", "chars", "charIndex", "charCount", "bytes", "byteIndex"})
      .Static(
          "EncodingGetCharCount", [](Enc enc, ByteSpan bytes) { return Tools::EncodingGetCharCount(enc, bytes); },
          {"enc", "bytes"})
      .Doc("the number of characters the bytes (or part of them) give")
      .Static(
          "EncodingGetCharCount",
          [](Enc enc, ByteSpan bytes, int index, int count) {
            return Tools::EncodingGetCharCount(enc, bytes, index, count);
          },
          {"enc", "bytes", "index", "count"})
      .Static(
          "EncodingGetChars",
          [](Enc enc, ByteSpan bytes, int index, int count) {
            return ToTable(Tools::EncodingGetChars(enc, bytes, index, count));
          },
          {"enc", "bytes", "index", "count"})
      .Doc("the bytes (or part of them) as a table of 16-bit code units; the form with a target gives the count written and the filled table")
      .Static(
          "EncodingGetChars", [](Enc enc, ByteSpan bytes) { return ToTable(Tools::EncodingGetChars(enc, bytes)); },
          {"enc", "bytes"})
      .Static(
          "EncodingGetChars",
          [](Enc enc, ByteSpan bytes, int byteIndex, int byteCount, const Chars& chars, int charIndex) {
            CharArray target(chars.begin(), chars.end());
            const int written = Tools::EncodingGetChars(enc, bytes, byteIndex, byteCount, target, charIndex);
            return std::tuple<int, Chars>(written, ToTable(target));
          },
          {"enc", "bytes", "byteIndex", "byteCount", "chars", "charIndex"})
      .Static(
          "EncodingGetString",
          [](Enc enc, ByteSpan bytes, int index, int count) { return Tools::EncodingGetString(enc, bytes, index, count); },
          {"enc", "bytes", "index", "count"})
      .Doc("the bytes (or part of them) decoded as text; with a normalisation form, whether the encoding keeps text in that form")
      .Static(
          "EncodingGetString", [](Enc enc, ByteSpan bytes) { return Tools::EncodingGetString(enc, bytes); },
          {"enc", "bytes"})
      // Under this name the third form answers the normalisation question.
      .Static(
          "EncodingGetString", [](Enc enc, NormalizationForm form) { return Tools::EncodingGetString(enc, form); },
          {"enc", "form"});
}

void RegisterKit(lua_State* L) {
  using Zephal::Association;
  LuaBind::Class<Association>(L, "Zephal.Association")
      .Static("Encrypt",
              LuaBind::Overloads([](std::string_view content) { return Association::Encrypt(content); },
                                 [](std::string_view content, std::string_view Key) {
                                   return Association::Encrypt(content, Key);
                                 }),
              {"content", "Key"})
      .Doc("the content enciphered with AES under the built-in key or Key, as Base64 text")
      .Static("Decrypt",
              LuaBind::Overloads([](std::string_view content) { return Association::Decrypt(content); },
                                 [](std::string_view content, std::string_view Key) {
                                   return Association::Decrypt(content, Key);
                                 }),
              {"content", "Key"})
      .Doc("the Base64 text deciphered with AES under the built-in key or Key");

  using KitTools = Zephal::Tools;
  LuaBind::Class<KitTools>(L, "Zephal.Tools")
      .Static("Md5",
              LuaBind::Overloads(
                  [](std::string_view encypStr) { return KitTools::Md5(encypStr); },
                  [](std::string_view encypStr, std::string_view charset) { return KitTools::Md5(encypStr, charset); },
                  [](std::string_view encypStr, std::string_view charset, bool lowercase) {
                    return KitTools::Md5(encypStr, charset, lowercase);
                  },
                  [](std::string_view encypStr, std::string_view charset, bool lowercase, bool connector) {
                    return KitTools::Md5(encypStr, charset, lowercase, connector);
                  }),
              {"encypStr", "charset", "lowercase", "connector"})
      .Doc("the MD5 of the text in charset (default utf-8), lowercase unless asked, with '-' between bytes when connector");

  // A nil path is no path, which the file form answers with its error text.
  using Zephal::Vision;
  using MaybePath = std::optional<std::string_view>;
  LuaBind::Class<Vision>(L, "Zephal.Vision")
      .Static("Vrw7File",
              LuaBind::Overloads([](MaybePath filePath) { Vision::Vrw7File(filePath.value_or("")); },
                                 [](MaybePath filePath, MaybePath tempFilePath) {
                                   return Vision::Vrw7File(filePath.value_or(""), tempFilePath.value_or(""));
                                 }),
              {"filePath", "tempFilePath"})
      .Doc("the next version stamp (yyWWnnn) after the one in the file filePath, counting from 1 in a new week, or an error text; with one argument, nothing")
      .Static("Vrw7String",
              LuaBind::Overloads([](std::string_view vrs) { return Vision::Vrw7String(vrs); },
                                 [](std::string_view vrs, std::string_view tempvrs) {
                                   return Vision::Vrw7String(vrs, tempvrs);
                                 }),
              {"vrs", "tempvrs"})
      .Doc("the next version stamp (yyWWnnn) after the larger of vrs and tempvrs; with one argument, vrs unchanged")
      .Static("Vrw7Times", LuaBind::Fn<&Vision::Vrw7Times>, {"times"})
      .Doc("the version stamp (yyWWnnn) of this week with the count times, or an error text for times outside 1 to 999");
}

}  // namespace

// The one function of this group visible outside; the helpers above have internal linkage and are
// reached only through it.
void RegisterUtil(lua_State* L) {
  // Goes first, so the encoding, decoder and encoder classes are registered before the Tools
  // members that take or return them.
  RegisterEncoding(L);
  RegisterTools(L);
  RegisterKit(L);
}

}  // namespace Vorn::Surface

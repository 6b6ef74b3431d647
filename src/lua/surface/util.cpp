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

// Binds the encoding type and its two converters. No constructor is bound for any of the three: a
// script gets an encoding from GetEncoding or a static property, and converters from the Tools
// members that take an encoding.
void RegisterEncoding(lua_State* L) {
  // Both GetEncoding forms share one script name and one argument, so only the argument's type,
  // text or integer, separates a lookup by name from one by code page.
  LuaBind::Class<TextEncoding>(L, "Vorn.TextEncoding")
      .Static(
          "GetEncoding", [](std::string_view name) { return TextEncoding::GetEncoding(name); }, {"name"})
      .Static(
          "GetEncoding", [](int codePage) { return TextEncoding::GetEncoding(codePage); }, {"codePage"})
      .StaticProperty("UTF8", &TextEncoding::UTF8)
      .StaticProperty("Unicode", &TextEncoding::Unicode)
      .StaticProperty("BigEndianUnicode", &TextEncoding::BigEndianUnicode)
      .StaticProperty("UTF32", &TextEncoding::UTF32)
      .StaticProperty("ASCII", &TextEncoding::ASCII)
      .StaticProperty("Latin1", &TextEncoding::Latin1)
      .StaticProperty("Default", &TextEncoding::Default);

  // What EncodingGetDecoder and EncodingGetEncoder hand out: stateful converters for text
  // that arrives in pieces.
  LuaBind::Class<TextDecoder>(L, "Vorn.TextEncoding.Decoder")
      .Method("GetString", LuaBind::Overloads([](TextDecoder& d, ByteSpan bytes) { return d.Decode(bytes); },
                                              [](TextDecoder& d, ByteSpan bytes, bool flush) {
                                                // The form without flush calls Decode with one
                                                // argument, so the default stays defined in
                                                // TextDecoder alone. Pieces of one text must go
                                                // through the same decoder object: the UTF-8 euro
                                                // sign is E2 82 AC, and if a piece ends after E2,
                                                // that byte has meaning only together with the next
                                                // piece.
                                                return d.Decode(bytes, flush);
                                              }),
              {"bytes", "flush"})
      .Method("GetChars", LuaBind::Overloads([](TextDecoder& d, ByteSpan bytes) { return ToTable(d.DecodeChars(bytes)); },
                                             [](TextDecoder& d, ByteSpan bytes, bool flush) {
                                               // DecodeChars gives a CharArray, which the binding
                                               // here does not hand out directly; ToTable copies it
                                               // into the vector form that scripts see as a table.
                                               return ToTable(d.DecodeChars(bytes, flush));
                                             }),
              {"bytes", "flush"})
      .Method("Reset", &TextDecoder::Reset);
  // GetBytes has four forms: text or a table of units, each with or without flush. They share one
  // list of parameter names, so a table is also called s. State matters here for a surrogate pair
  // split between two tables, with 0xD83D ending one and 0xDE00 starting the next.
  LuaBind::Class<TextEncoder>(L, "Vorn.TextEncoding.Encoder")
      .Method("GetBytes",
              LuaBind::Overloads([](TextEncoder& e, std::string_view s) { return e.Encode(s); },
                                 [](TextEncoder& e, std::string_view s, bool flush) { return e.Encode(s, flush); },
                                 [](TextEncoder& e, const Chars& chars) { return e.EncodeChars(View(chars)); },
                                 [](TextEncoder& e, const Chars& chars, bool flush) {
                                   // The view is made from this call's own parameter, which lives
                                   // until the encoder returns.
                                   return e.EncodeChars(View(chars), flush);
                                 }),
              {"s", "flush"})
      .Method("Reset", &TextEncoder::Reset);
}

// A bare function pointer is enough where the C++ name has one matching signature. A lambda stands
// where an overload has to be picked, or where arguments or results change form, as with View and
// ToTable. Repeating Static with the same name adds a form and does not replace the earlier one,
// so each must differ in argument count or types.
void RegisterTools(lua_State* L) {
  // Script names are fixed by the strings, not by the C++ names: TranChatStringA1, for one, is
  // served by TranChatStringA1Nullable. Renaming a C++ function therefore need not disturb
  // scripts, while changing a string does.
  LuaBind::Class<Tools>(L, "Vorn.Tools")
      .Static("GetUnixTime", &Tools::GetUnixTime, {"dt"})
      .Static("GetNowTime", &Tools::GetNowTime)
      .Static("Hex2Ten", &Tools::Hex2Ten, {"hex"})
      .Static("Ten2Hex", &Tools::Ten2Hex, {"ten"})
      .Static("UTF8GetBytes", &Tools::UTF8GetBytes, {"content"})
      .Static("UTF8GetString", [](ByteSpan bytes) { return Tools::UTF8GetString(bytes); }, {"bytes"})
      .Static("GetMD5HashFromString", &Tools::GetMD5HashFromString, {"str"})
      .Static("GetMd5ByBytes", [](ByteSpan bytes) { return Tools::GetMd5ByBytes(bytes); }, {"bytes"})
      .Static("TranChatStringA1", &Tools::TranChatStringA1Nullable, {"contents", "offset"})

      .Static("EncodingBodyName", &Tools::EncodingBodyName, {"enc"})
      .Static("EncodingCodePage", &Tools::EncodingCodePage, {"enc"})
      .Static("EncodingEncodingName", &Tools::EncodingEncodingName, {"enc"})
      .Static("EncodingIsMailNewsDisplay", &Tools::EncodingIsMailNewsDisplay, {"enc"})
      .Static("EncodingIsBrowserDisplay", &Tools::EncodingIsBrowserDisplay, {"enc"})
      .Static("EncodingIsBrowserSave", &Tools::EncodingIsBrowserSave, {"enc"})
      .Static("EncodingIsMailNewsSave", &Tools::EncodingIsMailNewsSave, {"enc"})
      // Our encodings have nothing that can be changed; a clone merely reports false.
      .Static("EncodingIsReadOnly", &Tools::EncodingIsReadOnly, {"enc"})
      .Static("EncodingIsSingleByte", &Tools::EncodingIsSingleByte, {"enc"})
      .Static("EncodingHeaderName", &Tools::EncodingHeaderName, {"enc"})
      .Static("EncodingWebName", &Tools::EncodingWebName, {"enc"})
      .Static("EncodingWindowsCodePage", &Tools::EncodingWindowsCodePage, {"enc"})
      .Static("EncodingClone", &Tools::EncodingClone, {"enc"})
      // Anything that is not an encoding (nil included) is not equal.
      .Static("EncodingEquals",
              [](Enc enc, const TextEncoding* value) { return value != nullptr && Tools::EncodingEquals(enc, *value); },
              {"enc", "value"})
      .Static("EncodingGetDecoder", &Tools::EncodingGetDecoder, {"enc"})
      .Static("EncodingGetEncoder", &Tools::EncodingGetEncoder, {"enc"})
      // Derived from the code page, like equality.
      .Static("EncodingGetHashCode", &Tools::EncodingGetHashCode, {"enc"})
      .Static("EncodingGetMaxByteCount", &Tools::EncodingGetMaxByteCount, {"enc", "charCount"})
      .Static("EncodingGetMaxCharCount", &Tools::EncodingGetMaxCharCount, {"enc", "byteCount"})
      .Static("EncodingGetPreamble", &Tools::EncodingGetPreamble, {"enc"})
      .Static("IsAlwaysNormalized", [](Enc enc) { return Tools::IsAlwaysNormalized(enc); }, {"enc"})

      // Overloads one by one, each with its own parameter names.
      .Static(
          "EncodingGetByteCount", [](Enc enc, std::string_view value) { return Tools::EncodingGetByteCount(enc, value); },
          {"enc", "value"})
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, const Chars& chars) { return Tools::EncodingGetByteCount(enc, View(chars)); }, {"enc", "chars"})
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, const Chars& chars, int index, int count) {
            // index and count are in 16-bit units, not characters: a table holding U+1F600 and
            // then A has three units, and A is the third. Both numbers go on as given, with no
            // shift from Lua's habit of counting from 1.
            return Tools::EncodingGetByteCount(enc, View(chars), index, count);
          },
          {"enc", "chars", "index", "count"})
      .Static(
          "EncodingGetByteCount",
          [](Enc enc, std::string_view s, int index, int count) {
            // This form has as many arguments as the table form above, so the type of the second
            // argument decides between them.
            return Tools::EncodingGetByteCount(enc, s, index, count);
          },
          {"enc", "s", "index", "count"})
      .Static(
          "EncodingGetBytes", [](Enc enc, std::string_view s) { return Tools::EncodingGetBytes(enc, s); }, {"enc", "s"})
      .Static(
          "EncodingGetBytes",
          [](Enc enc, const Chars& chars, int index, int count) {
            // Returns newly made bytes. The six-argument forms write into a target the caller
            // supplies and so have two results.
            return Tools::EncodingGetBytes(enc, View(chars), index, count);
          },
          {"enc", "chars", "index", "count"})
      .Static(
          "EncodingGetBytes",
          [](Enc enc, std::string_view s, int charIndex, int charCount, Bytes bytes, int byteIndex) {
            // bytes was taken by value, so the call fills a private copy and the script's own
            // string stays as it was. The fill has to be finished before the buffer is moved into
            // the result.
            const int written = Tools::EncodingGetBytes(enc, s, charIndex, charCount, bytes, byteIndex);
            // The tuple becomes two Lua results. A script that keeps only the first has the count
            // but loses the filled bytes. The second is the whole buffer, not just the part
            // written.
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
            // Two separate positions are in play: charIndex and charCount select units of the
            // source table, while byteIndex is the place in the target where writing starts.
            const int written = Tools::EncodingGetBytes(enc, View(chars), charIndex, charCount, bytes, byteIndex);
            return std::tuple<int, Bytes>(written, std::move(bytes));
          },
          {"enc", "chars", "charIndex", "charCount", "bytes", "byteIndex"})
      .Static(
          "EncodingGetCharCount", [](Enc enc, ByteSpan bytes) { return Tools::EncodingGetCharCount(enc, bytes); },
          {"enc", "bytes"})
      .Static(
          "EncodingGetCharCount",
          [](Enc enc, ByteSpan bytes, int index, int count) {
            // The range is in bytes, so it can begin or end inside a character: a euro sign takes
            // three bytes in UTF-8 but is one 16-bit unit.
            return Tools::EncodingGetCharCount(enc, bytes, index, count);
          },
          {"enc", "bytes", "index", "count"})
      .Static(
          "EncodingGetChars",
          [](Enc enc, ByteSpan bytes, int index, int count) {
            // The temporary CharArray lives until the end of this expression, long enough for
            // ToTable to copy it.
            return ToTable(Tools::EncodingGetChars(enc, bytes, index, count));
          },
          {"enc", "bytes", "index", "count"})
      .Static(
          "EncodingGetChars", [](Enc enc, ByteSpan bytes) { return ToTable(Tools::EncodingGetChars(enc, bytes)); },
          {"enc", "bytes"})
      .Static(
          "EncodingGetChars",
          [](Enc enc, ByteSpan bytes, int byteIndex, int byteCount, const Chars& chars, int charIndex) {
            // chars is read-only and of another type than the CharArray that Tools fills, so a
            // working copy is made. It starts with the table's length and contents: four entries
            // give a target of four units. The script's own table is not changed.
            CharArray target(chars.begin(), chars.end());
            // byteIndex and byteCount choose the source bytes; charIndex is the place in target,
            // counted in units.
            const int written = Tools::EncodingGetChars(enc, bytes, byteIndex, byteCount, target, charIndex);
            // All of target goes back, including units the call did not touch, so the script can
            // use the second result in place of the table it passed.
            return std::tuple<int, Chars>(written, ToTable(target));
          },
          {"enc", "bytes", "byteIndex", "byteCount", "chars", "charIndex"})
      .Static(
          "EncodingGetString",
          [](Enc enc, ByteSpan bytes, int index, int count) { return Tools::EncodingGetString(enc, bytes, index, count); },
          {"enc", "bytes", "index", "count"})
      .Static(
          "EncodingGetString", [](Enc enc, ByteSpan bytes) { return Tools::EncodingGetString(enc, bytes); },
          {"enc", "bytes"})
      // Under this name the third form answers the normalisation question.
      .Static(
          "EncodingGetString", [](Enc enc, NormalizationForm form) { return Tools::EncodingGetString(enc, form); },
          {"enc", "form"});
}

// The shorter forms below call the C++ function with fewer arguments instead of filling in values
// here, so each default is kept in one place, on the C++ side.
void RegisterKit(lua_State* L) {
  using Zephal::Association;
  // Leaving Key out is not the same call as passing an empty one: an empty string still selects
  // the two-argument form and is handed on as the key.
  LuaBind::Class<Association>(L, "Zephal.Association")
      .Static("Encrypt",
              LuaBind::Overloads([](std::string_view content) { return Association::Encrypt(content); },
                                 [](std::string_view content, std::string_view Key) {
                                   return Association::Encrypt(content, Key);
                                 }),
              {"content", "Key"})
      .Static("Decrypt",
              LuaBind::Overloads([](std::string_view content) { return Association::Decrypt(content); },
                                 [](std::string_view content, std::string_view Key) {
                                   return Association::Decrypt(content, Key);
                                 }),
              {"content", "Key"});

  using KitTools = Zephal::Tools;
  // The alias is needed because plain Tools in this namespace means Vorn::Tools. The options of
  // Md5 are positional, so a script that wants connector must also give charset and lowercase.
  LuaBind::Class<KitTools>(L, "Zephal.Tools")
      .Static("Md5",
              LuaBind::Overloads(
                  [](std::string_view encypStr) { return KitTools::Md5(encypStr); },
                  [](std::string_view encypStr, std::string_view charset) { return KitTools::Md5(encypStr, charset); },
                  [](std::string_view encypStr, std::string_view charset, bool lowercase) {
                    return KitTools::Md5(encypStr, charset, lowercase);
                  },
                  [](std::string_view encypStr, std::string_view charset, bool lowercase, bool connector) {
                    // The two flags are both bool, so swapping them would still compile; keep the
                    // order lowercase, then connector.
                    return KitTools::Md5(encypStr, charset, lowercase, connector);
                  }),
              {"encypStr", "charset", "lowercase", "connector"});

  // A nil path is no path, which the file form answers with its error text.
  using Zephal::Vision;
  using MaybePath = std::optional<std::string_view>;
  // Paths are optional so that nil is accepted. It turns into an empty path before the call, which
  // means Vision cannot tell nil from an empty string.
  LuaBind::Class<Vision>(L, "Zephal.Vision")
      .Static("Vrw7File",
              LuaBind::Overloads([](MaybePath filePath) { Vision::Vrw7File(filePath.value_or("")); },
                                 [](MaybePath filePath, MaybePath tempFilePath) {
                                   // Each path falls back by itself, so a real filePath with a nil
                                   // tempFilePath still reaches the two-path function, with an
                                   // empty second path.
                                   return Vision::Vrw7File(filePath.value_or(""), tempFilePath.value_or(""));
                                 }),
              {"filePath", "tempFilePath"})
      .Static("Vrw7String",
              LuaBind::Overloads([](std::string_view vrs) { return Vision::Vrw7String(vrs); },
                                 [](std::string_view vrs, std::string_view tempvrs) {
                                   // These are plain text parameters, not optional ones, so the
                                   // nil handling of the file form does not apply here.
                                   return Vision::Vrw7String(vrs, tempvrs);
                                 }),
              {"vrs", "tempvrs"})
      .Static("Vrw7Times", &Vision::Vrw7Times, {"times"});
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

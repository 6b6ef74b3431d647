#pragma once
// Small helpers for scripts and for the host: time stamps, hexadecimal and decimal text,
// UTF-8, MD5 text forms, the chat-text shift and pass-throughs over text encodings.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/DateTime.h"
#include "util/TextEncoding.h"

namespace Vorn {

struct Tools {
  // Seconds from the epoch's local clock reading to `dt`, a local clock reading, rounded
  // half to even. Throws std::overflow_error outside the 32-bit range.
  static int GetUnixTime(const DateTime& dt);
  static int GetNowTime();

  // 32-bit wrap-around value of a hexadecimal text; non-digits count as 0, never an error.
  static int Hex2Ten(std::string_view hex);
  static int HexChar2Value(std::string_view hexChar);

  // Uppercase hexadecimal of an unsigned 64-bit decimal text. Throws std::invalid_argument
  // when `ten` is not a number and std::overflow_error when it is negative or too large.
  static std::string Ten2Hex(std::string_view ten);
  static std::string tenValue2Char(std::uint64_t ten);

  static Bytes UTF8GetBytes(std::string_view content);
  // Ill-formed sequences become U+FFFD.
  static std::string UTF8GetString(std::span<const std::uint8_t> bytes);
  static std::string UTF8GetString(std::string_view bytes);

  // MD5 as 32 lowercase hexadecimal characters.
  static std::string GetMD5HashFromString(std::string_view str);
  static std::string GetMd5ByBytes(std::span<const std::uint8_t> bytes);
  static std::string GetMd5ByBytes(std::string_view bytes);

  // Shifts digits and ASCII letters by `offset`.
  static std::string TranChatStringA1(std::string_view contents, std::uint8_t offset);
  // The same for a text that may be null: null stays null when `offset` is 0, else gives "".
  static std::optional<std::string> TranChatStringA1Nullable(std::optional<std::string_view> contents,
                                                             std::uint8_t offset);

  // Pass-throughs to the encoding's own members.
  static std::string EncodingBodyName(const TextEncoding& enc) { return std::string(enc.BodyName()); }
  static int EncodingCodePage(const TextEncoding& enc) { return enc.CodePage(); }
  static std::string EncodingEncodingName(const TextEncoding& enc) { return std::string(enc.EncodingName()); }
  static bool EncodingIsMailNewsDisplay(const TextEncoding& enc) { return enc.IsMailNewsDisplay(); }
  static bool EncodingIsBrowserDisplay(const TextEncoding& enc) { return enc.IsBrowserDisplay(); }
  static bool EncodingIsBrowserSave(const TextEncoding& enc) { return enc.IsBrowserSave(); }
  static bool EncodingIsMailNewsSave(const TextEncoding& enc) { return enc.IsMailNewsSave(); }
  static bool EncodingIsReadOnly(const TextEncoding& enc) { return enc.IsReadOnly(); }
  static bool EncodingIsSingleByte(const TextEncoding& enc) { return enc.IsSingleByte(); }
  static std::string EncodingHeaderName(const TextEncoding& enc) { return std::string(enc.HeaderName()); }
  static std::string EncodingWebName(const TextEncoding& enc) { return std::string(enc.WebName()); }
  static int EncodingWindowsCodePage(const TextEncoding& enc) { return enc.WindowsCodePage(); }
  static TextEncoding EncodingClone(const TextEncoding& enc) { return enc.Clone(); }
  static bool EncodingEquals(const TextEncoding& enc, const TextEncoding& value) { return enc.Equals(value); }
  static TextDecoder EncodingGetDecoder(const TextEncoding& enc) { return enc.GetDecoder(); }
  static TextEncoder EncodingGetEncoder(const TextEncoding& enc) { return enc.GetEncoder(); }
  static int EncodingGetHashCode(const TextEncoding& enc) { return enc.GetHashCode(); }
  static int EncodingGetMaxByteCount(const TextEncoding& enc, int charCount) { return enc.GetMaxByteCount(charCount); }
  static int EncodingGetMaxCharCount(const TextEncoding& enc, int byteCount) { return enc.GetMaxCharCount(byteCount); }
  static Bytes EncodingGetPreamble(const TextEncoding& enc) { return enc.GetPreamble(); }
  static bool IsAlwaysNormalized(const TextEncoding& enc) { return enc.IsAlwaysNormalized(); }

  static int EncodingGetByteCount(const TextEncoding& enc, std::string_view value) { return enc.GetByteCount(value); }
  static int EncodingGetByteCount(const TextEncoding& enc, std::u16string_view chars) { return enc.GetByteCount(chars); }
  static int EncodingGetByteCount(const TextEncoding& enc, std::u16string_view chars, int index, int count) {
    return enc.GetByteCount(chars, index, count);
  }
  static int EncodingGetByteCount(const TextEncoding& enc, std::string_view s, int index, int count) {
    return enc.GetByteCount(s, index, count);
  }

  static Bytes EncodingGetBytes(const TextEncoding& enc, std::string_view s) { return enc.GetBytes(s); }
  static Bytes EncodingGetBytes(const TextEncoding& enc, std::u16string_view chars, int index, int count) {
    return enc.GetBytes(chars, index, count);
  }
  static int EncodingGetBytes(const TextEncoding& enc, std::string_view s, int charIndex, int charCount, Bytes& bytes,
                              int byteIndex) {
    return enc.GetBytes(s, charIndex, charCount, bytes, byteIndex);
  }
  static Bytes EncodingGetBytes(const TextEncoding& enc, std::u16string_view chars) { return enc.GetBytes(chars); }
  static Bytes EncodingGetBytes(const TextEncoding& enc, std::string_view s, int index, int count) {
    return enc.GetBytes(s, index, count);
  }
  static int EncodingGetBytes(const TextEncoding& enc, std::u16string_view chars, int charIndex, int charCount,
                              Bytes& bytes, int byteIndex) {
    return enc.GetBytes(chars, charIndex, charCount, bytes, byteIndex);
  }

  static int EncodingGetCharCount(const TextEncoding& enc, std::span<const std::uint8_t> bytes) {
    return enc.GetCharCount(bytes);
  }
  static int EncodingGetCharCount(const TextEncoding& enc, std::span<const std::uint8_t> bytes, int index, int count) {
    return enc.GetCharCount(bytes, index, count);
  }

  static CharArray EncodingGetChars(const TextEncoding& enc, std::span<const std::uint8_t> bytes, int index, int count) {
    return enc.GetChars(bytes, index, count);
  }
  static CharArray EncodingGetChars(const TextEncoding& enc, std::span<const std::uint8_t> bytes) {
    return enc.GetChars(bytes);
  }
  static int EncodingGetChars(const TextEncoding& enc, std::span<const std::uint8_t> bytes, int byteIndex,
                              int byteCount, CharArray& chars, int charIndex) {
    return enc.GetChars(bytes, byteIndex, byteCount, chars, charIndex);
  }

  static std::string EncodingGetString(const TextEncoding& enc, std::span<const std::uint8_t> bytes, int index,
                                       int count) {
    return enc.GetString(bytes, index, count);
  }
  static std::string EncodingGetString(const TextEncoding& enc, std::span<const std::uint8_t> bytes) {
    return enc.GetString(bytes);
  }
  // Under this name the third form answers whether the encoding is always normalised in `form`.
  static bool EncodingGetString(const TextEncoding& enc, NormalizationForm form) { return enc.IsAlwaysNormalized(form); }
};

}  // namespace Vorn

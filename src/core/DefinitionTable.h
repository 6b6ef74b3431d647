#pragma once
// The typed definition table: settings read from definition texts, one record per key.
//
// A definition text is a run of entries "key:value\r\n". A key's first letter gives the
// type (b, i, f, s); the key is stored whole, prefix included. Keys compare exactly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vorn {

// One record. A setter changes only the field of its own type; the others keep what a
// fresh record holds (false, 0, 0, no string).
struct ADefinition {
  bool bValue = false;
  std::int32_t iValue = 0;
  float fValue = 0.0f;
  std::optional<std::string> sValue;
};

// The entries of a definition text in order, as views into `text`. An entry is a line
// ended by CR LF that holds a colon: the key is what precedes the first colon, the value
// the rest of the line (colons and lone CRs included). Lines ended by LF alone, lines
// without a colon and a last line without CR LF are not entries.
std::vector<std::pair<std::string_view, std::string_view>> ScanDefinitionEntries(std::string_view text);

// Number forms of the definition values. Surrounding white space and a sign are allowed;
// nullopt when the text is not such a number or does not fit.
std::optional<std::int32_t> ParseDefinitionInt(std::string_view text);
std::optional<float> ParseDefinitionFloat(std::string_view text);

// True for a text that is empty or holds only white space (Unicode White_Space).
bool IsBlankText(std::string_view text);

// Something in a definition text that the format reads otherwise than its author most
// likely meant: a line ended by LF alone, a value of the wrong form, a key without a type
// letter. The text is still applied exactly as the format says; a note only tells.
struct DefinitionNote {
  std::size_t line = 0;  // 1-based; 0 when the note is about the text as a whole
  std::string text;      // what happened and what to write instead
};

class DefinitionTable {
 public:
  void Clear() { appDefinitionDic.clear(); }

  // Applies every well-formed entry of `text` on top of the table (setters with addNew
  // true). Malformed entries, unknown type letters and numbers that do not parse are
  // skipped; the remaining entries still apply. A UTF-8 byte order mark at the start is
  // not part of the first key. Returns a note for each thing skipped or read otherwise than
  // it looks (see DefinitionNote), in line order.
  std::vector<DefinitionNote> ApplyText(std::string_view text);

  bool ContainsDefinitionKey(std::string_view key) const;

  // The field of the getter's own type, or false / 0 / 0 / "" when the key is absent. A
  // key made by a setter of another type gives that type's untouched field: no string.
  bool GetAppBoolDefinition(std::string_view skey) const;
  std::int32_t GetAppIntDefinition(std::string_view skey) const;
  float GetAppFloatDefinition(std::string_view skey) const;
  std::optional<std::string> GetAppStringDefinition(std::string_view skey) const;

  // True when the key existed or `addNew` added it; false (and no change) otherwise.
  bool SetAppBoolDefinition(std::string_view key, bool value, bool addNew);
  bool SetAppBoolDefinition(std::string_view key, std::int32_t value, bool addNew);  // true iff 1
  bool SetAppBoolDefinition(std::string_view key, const std::string& value, bool addNew);  // "true", any case
  bool SetAppBoolDefinition(std::string_view key, const char* value, bool addNew) {
    return SetAppBoolDefinition(key, std::string(value), addNew);
  }
  bool SetAppIntDefinition(std::string_view key, std::int32_t value, bool addNew);
  bool SetAppFloatDefinition(std::string_view key, float value, bool addNew);
  bool SetAppStringDefinition(std::string_view key, std::string value, bool addNew);

  const std::map<std::string, ADefinition, std::less<>>& Entries() const { return appDefinitionDic; }

 private:
  ADefinition* Slot(std::string_view key, bool addNew);
  const ADefinition* Find(std::string_view key) const;

  std::map<std::string, ADefinition, std::less<>> appDefinitionDic;
};

}  // namespace Vorn

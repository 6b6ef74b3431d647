// Definition texts from any source: the scanner and the typed table must accept every byte
// sequence, and what the table keeps must read back with the getters of every type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/DefinitionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : Vorn::ScanDefinitionEntries(text)) {
    // Views point into the text and never past it.
    if (key.data() < text.data() || value.data() + value.size() > text.data() + text.size()) __builtin_trap();
    (void)Vorn::ParseDefinitionInt(value);
    (void)Vorn::ParseDefinitionFloat(value);
    (void)Vorn::IsBlankText(value);
  }
  Vorn::DefinitionTable table;
  table.ApplyText(text);
  // A second pass over the same text changes nothing: every entry was applied once already.
  const auto first = table.Entries().size();
  table.ApplyText(text);
  if (table.Entries().size() != first) __builtin_trap();
  for (const auto& [key, record] : table.Entries()) {
    if (!table.ContainsDefinitionKey(key)) __builtin_trap();
    (void)table.GetAppBoolDefinition(key);
    (void)table.GetAppIntDefinition(key);
    (void)table.GetAppFloatDefinition(key);
    (void)table.GetAppStringDefinition(key);
  }
  return 0;
}

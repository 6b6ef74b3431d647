/*
 * Picks the language at start-up from the stored preference or, without one, from a fixed mapping
 * of system languages; only SaveLanguage writes the preference.
 */
#include "media/LanguageManager.h"

#include "engine/Preferences.h"

namespace Vorn {

void LanguageManager::OnInit() { language = GetSaveLanguage(); }

std::string LanguageManager::GetSaveLanguage() const {
  // The key's presence decides, not its content: a stored code is not checked against those CodeOf
  // can return.
  if (Engine::Preferences::HasKey(kPreferenceKey)) return Engine::Preferences::GetString(kPreferenceKey);
  return std::string(CodeOf(Engine::SystemInfo::systemLanguage()));
}

void LanguageManager::SetLanguage(std::string_view code) {
  language = std::string(code);
  SaveLanguage(code);
}

// Leaves the language in use untouched; called alone, it shows only once OnInit reads the
// preference again.
void LanguageManager::SaveLanguage(std::string_view code) { Engine::Preferences::SetString(kPreferenceKey, code); }

std::string_view LanguageManager::CodeOf(Engine::SystemLanguage systemLanguage) {
  using Engine::SystemLanguage;
  switch (systemLanguage) {
    // Chinese with no script named counts as simplified, so "tc" needs ChineseTraditional.
    case SystemLanguage::Chinese:
    case SystemLanguage::ChineseSimplified:
      return "ch";
    case SystemLanguage::ChineseTraditional:
      return "tc";
    case SystemLanguage::French:
      return "fr";
    case SystemLanguage::German:
      return "de";
    case SystemLanguage::Indonesian:
      return "id";
    case SystemLanguage::Japanese:
      return "jp";
    case SystemLanguage::Korean:
      return "ko";
    case SystemLanguage::Portuguese:
      return "pt";
    case SystemLanguage::Spanish:
      return "es";
    case SystemLanguage::Thai:
      return "th";
    case SystemLanguage::Vietnamese:
      return "vi";
    default:
      return "en";
  }
}

}  // namespace Vorn

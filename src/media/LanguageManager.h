#pragma once
// LanguageManager: the game language as a short code ("ch", "en", "jp"...) that scripts
// choose their texts by. The player's choice is kept in the stored preference
// "LanguageManager.GameLanguage"; without one the code comes from the device's system
// language. Until OnInit runs the language is "ch". Main thread only.
#include <string>
#include <string_view>

#include "core/Singleton.h"
#include "engine/SystemInfo.h"

namespace Vorn {

enum class Language { ch = 0, tc = 1, en = 2 };

class LanguageManager : public Singleton<LanguageManager> {
 public:
  static constexpr std::string_view kPreferenceKey = "LanguageManager.GameLanguage";

  LanguageManager() = default;

  // language = GetSaveLanguage().
  void OnInit() override;
  // The stored code unchanged when there is one, else the system language's code. Derived
  // codes are not stored.
  std::string GetSaveLanguage() const;
  // Sets the language for this run and stores it for later runs.
  void SetLanguage(std::string_view language);
  void SaveLanguage(std::string_view language);
  const std::string& GetLanguage() const { return language; }

  // "ch", "tc", "fr", "de", "id", "jp", "ko", "pt", "es", "th", "vi"; "en" for the rest.
  static std::string_view CodeOf(Engine::SystemLanguage systemLanguage);

 private:
  std::string language = "ch";
};

}  // namespace Vorn

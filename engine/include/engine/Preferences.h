#pragma once
// Stored preferences: typed key/value pairs in an SQLite file "prefs.sqlite" in the
// writable data directory (Application::persistentDataPath()). Every Set/Delete is written
// at once; Save is there for callers that expect it. Opened on first use; reopened when
// the writable data directory changes. Main thread only.
//
// A value keeps the type it was set with: GetInt of a key set with SetString gives the
// default.

#include <string>
#include <string_view>

namespace Engine::Preferences {

bool HasKey(std::string_view key);
void DeleteKey(std::string_view key);
void DeleteAll();

std::string GetString(std::string_view key, std::string_view defaultValue = {});
void SetString(std::string_view key, std::string_view value);
int GetInt(std::string_view key, int defaultValue = 0);
void SetInt(std::string_view key, int value);
float GetFloat(std::string_view key, float defaultValue = 0.0f);
void SetFloat(std::string_view key, float value);

void Save();
// Closes the file (the next call reopens it); a test uses it to check a reopen.
void Close();

}  // namespace Engine::Preferences

/*
 * Stores typed key-value settings in an SQLite file in the persistent data directory. Each getter
 * and setter goes through the one Store, which opens the file on first use and keeps four prepared
 * statements for reading, writing and deleting. A row remembers the kind of its value, and a
 * getter gives its default when the key is absent, has another kind or can't be read. Failures to
 * open or write are logged, not returned.
 */
#include "engine/Preferences.h"

#include <sqlite3.h>

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace Engine::Preferences {

namespace {

enum Kind { kString = 1, kInt = 2, kFloat = 3 };

// One open database and its prepared statements; every statement binds its values, so no
// key or value can change what the SQL does.
class Store {
 public:
  ~Store() { Close(); }

  // Comes first in each operation. It reopens the file when the data directory has changed since
  // the last call, and after a failure the next call tries again from the start.
  bool Ready() {
    const std::string path = (std::filesystem::path(Application::persistentDataPath()) / "prefs.sqlite").string();
    if (db_ && path == path_) return true;
    Close();
    if (Application::persistentDataPath().empty()) {
      Fail("no writable data directory is configured");
      return false;
    }
    path_ = path;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // SQLite usually leaves a handle even when opening fails. Its message has to be read before
      // Close releases it.
      Fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
      Close();
      return false;
    }
    // Waits up to two seconds for a lock held by another connection before an operation fails.
    sqlite3_busy_timeout(db_, 2000);
    // The table must exist before the statements are prepared, because SQLite checks table and
    // column names at that point.
    const char* schema = "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !Prepare(&select_, "SELECT kind, value FROM prefs WHERE key = ?1") ||
        !Prepare(&upsert_, "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value") ||
        !Prepare(&remove_, "DELETE FROM prefs WHERE key = ?1") || !Prepare(&removeAll_, "DELETE FROM prefs")) {
      Fail(sqlite3_errmsg(db_));
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    // Statements go first, since sqlite3_close refuses a connection that still has some.
    // Finalizing a null one does nothing, so this also works after a half-finished open.
    for (sqlite3_stmt** s : {&select_, &upsert_, &remove_, &removeAll_}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
  }

  // Runs `read` on the row of `key` when there is one of `kind`.
  template <class Read>
  bool Find(std::string_view key, int kind, Read&& read) {
    if (!Ready()) return false;
    sqlite3_reset(select_);
    sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bool found = false;
    // Kind 0 accepts a row of any kind. Otherwise the kind must match: after SetInt on a key,
    // GetString on it gives the default.
    if (sqlite3_step(select_) == SQLITE_ROW && (kind == 0 || sqlite3_column_int(select_, 0) == kind)) {
      // The row is handed to a callback because its column data is valid only until the reset
      // below, which also ends the read.
      read(select_);
      found = true;
    }
    sqlite3_reset(select_);
    return found;
  }

  template <class Bind>
  void Write(std::string_view key, int kind, Bind&& bindValue) {
    if (!Ready()) return;
    // Bindings survive a reset, so all three values are bound anew for each write. Writing an
    // existing key replaces its kind together with its value.
    sqlite3_reset(upsert_);
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(upsert_, 2, kind);
    bindValue(upsert_);
    Step(upsert_, key);
  }

  void Delete(std::string_view key) {
    if (!Ready()) return;
    sqlite3_reset(remove_);
    sqlite3_bind_text(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    Step(remove_, key);
  }

  void DeleteAll() {
    if (!Ready()) return;
    sqlite3_reset(removeAll_);
    // The star is only the name shown in a log message; the statement removes every row.
    Step(removeAll_, "*");
  }

 private:
  bool Prepare(sqlite3_stmt** out, const char* sql) {
    return sqlite3_prepare_v2(db_, sql, -1, out, nullptr) == SQLITE_OK;
  }
  void Step(sqlite3_stmt* statement, std::string_view key) {
    // These statements return no rows, so anything but SQLITE_DONE is a failure. Deleting a key
    // that isn't there is not one.
    if (sqlite3_step(statement) != SQLITE_DONE) {
      Debug::LogError(fmt::format("Preferences: writing \"{}\" to \"{}\" failed: {}", key, path_, sqlite3_errmsg(db_)));
    }
    sqlite3_reset(statement);
  }
  void Fail(const char* why) { Debug::LogError(fmt::format("Preferences: cannot open \"{}\": {}", path_, why)); }

  sqlite3* db_ = nullptr;
  std::string path_;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* removeAll_ = nullptr;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

bool HasKey(std::string_view key) {
  return store().Find(key, 0, [](sqlite3_stmt*) {});
}

void DeleteKey(std::string_view key) { store().Delete(key); }
void DeleteAll() { store().DeleteAll(); }

std::string GetString(std::string_view key, std::string_view defaultValue) {
  std::string value(defaultValue);
  store().Find(key, kString, [&](sqlite3_stmt* s) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    // The length comes from SQLite and not from a terminator, so text with NUL characters comes
    // back whole. A NULL value gives an empty string.
    value.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
  });
  return value;
}

void SetString(std::string_view key, std::string_view value) {
  store().Write(key, kString, [&](sqlite3_stmt* s) {
    sqlite3_bind_text(s, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  });
}

int GetInt(std::string_view key, int defaultValue) {
  int value = defaultValue;
  store().Find(key, kInt, [&](sqlite3_stmt* s) { value = sqlite3_column_int(s, 1); });
  return value;
}

void SetInt(std::string_view key, int value) {
  store().Write(key, kInt, [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 3, value); });
}

float GetFloat(std::string_view key, float defaultValue) {
  float value = defaultValue;
  store().Find(key, kFloat, [&](sqlite3_stmt* s) { value = static_cast<float>(sqlite3_column_double(s, 1)); });
  return value;
}

void SetFloat(std::string_view key, float value) {
  store().Write(key, kFloat, [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 3, value); });
}

// Nothing to do: no transaction is opened around the writes, so SQLite commits each one as it is
// made.
void Save() {}

// Releases the file; the next operation opens it again through Ready.
void Close() { store().Close(); }

}  // namespace Engine::Preferences

#pragma once
// A real Lua state per test, with helpers to run snippets and read their results.

#include <gtest/gtest.h>

#include <string>

#include "luabind/LuaBind.h"

class LuaTest : public ::testing::Test {
 protected:
  // Runs `code` and returns its first result as T.
  template <class T>
  T Run(const std::string& code) {
    LuaBind::detail::StackGuard guard(L);
    LuaBind::RunChunk(L, code, "=test", 0, 1);
    return LuaBind::Get<T>(L, -1);
  }
  // Runs `code`, which must fail; returns the Lua error message.
  std::string Fails(const std::string& code) {
    LuaBind::detail::StackGuard guard(L);
    try {
      LuaBind::RunChunk(L, code, "=test");
    } catch (const LuaBind::Error& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error from: " << code;
    return {};
  }
  // Runs a chunk of statements.
  void Do(const std::string& code) { LuaBind::RunChunk(L, code, "=test"); }

  LuaBind::State L;
};

// ChangeToken: the md5 text of a manifest record, in place up to kInPlace bytes and on the
// heap past that; it must read, copy, move and compare exactly as the string it replaces.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hotupdate/files/ChangeToken.h"

namespace {

using Vorn::Exclude::ChangeToken;

// Around the boundary between in place and on the heap, and both far from it.
std::vector<std::string> Texts() {
  return {"",
          "a",
          "0123456789abcdef0123456789abcdef",  // an md5 in hex
          std::string(ChangeToken::kInPlace, 'x'),
          std::string(ChangeToken::kInPlace + 1, 'y'),
          std::string(300, 'z') + "\x01\"\\ with bytes JSON would escape"};
}

TEST(ChangeToken, HoldsEveryTextExactlyAndComparesAsAString) {
  for (const std::string& text : Texts()) {
    SCOPED_TRACE(text.size());
    const ChangeToken token(text);
    EXPECT_EQ(token.view(), text);
    EXPECT_EQ(token.size(), text.size());
    EXPECT_EQ(token.empty(), text.empty());
    EXPECT_EQ(std::string(token), text);
    EXPECT_TRUE(token == text);
    EXPECT_TRUE(text == token);
    EXPECT_TRUE(token == text.c_str());
    EXPECT_FALSE(token != ChangeToken(text));
    EXPECT_TRUE(token != text + "!");
    EXPECT_EQ(token + "\n", text + "\n");
    EXPECT_EQ("<" + token, "<" + text);
    EXPECT_EQ(std::string("=") + token, "=" + text);
    std::ostringstream printed;
    printed << token;
    EXPECT_EQ(printed.str(), text);
  }
}

TEST(ChangeToken, CopiesMovesAndAssignmentsKeepTheirTextsApart) {
  for (const std::string& from : Texts()) {
    for (const std::string& to : Texts()) {
      SCOPED_TRACE(std::to_string(from.size()) + " -> " + std::to_string(to.size()));
      ChangeToken a(from);
      ChangeToken b(to);
      b = a;  // copy assignment
      EXPECT_EQ(b, from);
      EXPECT_EQ(a, from);
      ChangeToken c(to);
      c = std::move(a);  // move assignment leaves the source empty
      EXPECT_EQ(c, from);
      EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is part of the type's promise
      ChangeToken d(std::move(c));
      EXPECT_EQ(d, from);
      EXPECT_TRUE(c.empty());  // NOLINT
      d = to;  // from a string
      EXPECT_EQ(d, to);
      d = to.c_str();
      EXPECT_EQ(d, to);
    }
  }
}

TEST(ChangeToken, AssigningItsOwnTextKeepsIt) {
  for (const std::string& text : Texts()) {
    SCOPED_TRACE(text.size());
    ChangeToken token(text);
    const ChangeToken& same = token;
    token = same;
    EXPECT_EQ(token, text);
    token = token.view();  // a view into its own bytes
    EXPECT_EQ(token, text);
    if (text.size() > 1) {
      token = token.view().substr(1);
      EXPECT_EQ(token, text.substr(1));
    }
  }
}

}  // namespace

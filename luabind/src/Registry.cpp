// The registry of what has been bound, as plain C++ descriptions.

#include <set>
#include <utility>

#include "Internal.h"

namespace LuaBind {

const char* ToString(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method:
      return "method";
    case MemberKind::Property:
      return "property";
    case MemberKind::Field:
      return "field";
    case MemberKind::Constant:
      return "constant";
  }
  return "?";
}

std::string OverloadDesc::ToString() const {
  std::string out = "(";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) out += ", ";
    out += params[i].name.empty() ? params[i].type : params[i].name + ": " + params[i].type;
  }
  out += ")";
  for (std::size_t i = 0; i < results.size(); ++i) out += (i ? ", " : " -> ") + results[i];
  return out;
}

namespace {

OverloadDesc ToDesc(const detail::Signature& s) {
  OverloadDesc d;
  for (const auto& p : s.params) d.params.push_back({p.name, p.type});
  d.results = s.results;
  return d;
}

MemberDesc Describe(lua_State* L, const detail::ClassInfo& cls, const detail::MemberRecord& m) {
  MemberDesc d;
  d.name = m.name;
  d.isStatic = m.isStatic;
  d.kind = m.kind;
  d.declaredIn = cls.name();
  switch (m.kind) {
    case MemberKind::Method:
      for (const auto& o : m.method->overloads) d.overloads.push_back(ToDesc(o->Describe(L)));
      break;
    case MemberKind::Property:
    case MemberKind::Field: {
      detail::Signature s = m.getter->overloads.front()->Describe(L);
      d.type = s.results.empty() ? "nil" : s.results.front();
      d.writable = m.setter != nullptr;
      break;
    }
    case MemberKind::Constant:
      d.type = m.constantType;
      break;
  }
  return d;
}

void AddMembers(lua_State* L, const detail::ClassInfo& cls, std::set<std::pair<std::string, bool>>& seen,
                std::vector<MemberDesc>& out) {
  for (const auto& m : cls.members)
    if (seen.insert({m->name, m->isStatic}).second) out.push_back(Describe(L, cls, *m));
  for (const detail::BaseLink& b : cls.bases) AddMembers(L, *b.base, seen, out);
}

ClassDesc Describe(lua_State* L, const detail::ClassInfo& cls) {
  ClassDesc d;
  d.path = cls.path;
  d.cppName = cls.cppName;
  d.hasConstructor = cls.constructor != nullptr;
  for (const detail::BaseLink& b : cls.bases) d.bases.push_back(b.base->name());
  std::set<std::pair<std::string, bool>> seen;
  AddMembers(L, cls, seen, d.members);
  return d;
}

}  // namespace

std::vector<ClassDesc> DescribeClasses(lua_State* L) {
  std::vector<ClassDesc> out;
  for (const detail::ClassInfo* cls : detail::Data(L).order) out.push_back(Describe(L, *cls));
  return out;
}

std::optional<ClassDesc> DescribeClass(lua_State* L, std::string_view path) {
  for (const detail::ClassInfo* cls : detail::Data(L).order)
    if (cls->path == path) return Describe(L, *cls);
  return std::nullopt;
}

}  // namespace LuaBind

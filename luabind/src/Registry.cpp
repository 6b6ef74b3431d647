// The registry of what has been bound, as plain C++ descriptions.

#include <optional>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "Internal.h"

namespace LuaBind {

// Turns the bound classes into plain descriptions, with types as strings, and lets callers attach
// notes that refine those strings. DescribeClasses and DescribeClass walk the classes in creation
// order and ask the invokers for their signatures. The notes are stored on the MemberRecord and
// applied each time a description is built, so a class and its member must be registered before a
// note names them.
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

// Unnamed parameters show only their type: a named integer parameter a, an unnamed string and the
// results boolean and string give "(a: integer, string) -> boolean, string".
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

// The parameters of a function type "fun(a, b): r" as [begin, end) ranges of `type`, split
// at top-level commas; nullopt when `type` is no function type.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> FunParams(const std::string& type) {
  if (!type.starts_with("fun(")) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  int depth = 0;
  std::size_t start = 4;
  // Commas inside brackets do not split: "fun(a, b<c, d>): r" gives [4, 5) and [6, 14), the second
  // with its leading space. The closing parenthesis at depth 0 ends the list, and a type that
  // never reaches one gives nullopt.
  for (std::size_t i = 4; i < type.size(); ++i) {
    const char c = type[i];
    if (c == '(' || c == '<' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == '>' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ')' || (c == ',' && depth == 0)) {
      // The test on start makes "fun()" an empty list instead of one empty parameter.
      if (i > start || c == ',') out.emplace_back(start, i);
      if (c == ')') return out;
      start = i + 1;
    }
  }
  return std::nullopt;
}

// "fun(integer, string)" with {"stage", "text"} -> "fun(stage: integer, text: string)".
std::string WithParamNames(const std::string& type, const std::vector<std::string>& names) {
  const auto params = FunParams(type);
  // A type that is no function, or has another number of parameters, comes back unchanged.
  if (!params || params->size() != names.size()) return type;
  std::string out = type.substr(0, 4);
  std::size_t end = 4;
  for (std::size_t i = 0; i < params->size(); ++i) {
    auto [b, e] = (*params)[i];
    while (b < e && type[b] == ' ') ++b;
    out += (i ? ", " : "") + names[i] + ": " + type.substr(b, e - b);
    // Remembers where the last parameter stopped, so the rest of the type, from the closing
    // parenthesis on, is copied as it stands. With no parameters it stays at 4, just after "fun(".
    end = e;
  }
  return out + type.substr(end);
}

// Drops a single trailing question mark: "string?" becomes "string".
std::string WithoutNil(std::string type) {
  if (type.ends_with('?')) type.pop_back();
  return type;
}

OverloadDesc ToDesc(const detail::Signature& s, const detail::MemberRecord& m) {
  OverloadDesc d;
  for (const auto& p : s.params) {
    std::string type = p.type;
    // Notes match by parameter name, so one note reaches every overload that has a parameter of
    // that name and a fitting count.
    for (const auto& [param, names] : m.paramParams)
      if (param == p.name) type = WithParamNames(type, names);
    d.params.push_back({p.name, std::move(type)});
  }
  d.results = s.results;
  // The never-nil note covers the first result only. Further results keep their types.
  if (m.neverNil && !d.results.empty()) d.results.front() = WithoutNil(d.results.front());
  return d;
}

MemberDesc Describe(lua_State* L, const detail::ClassInfo& cls, const detail::MemberRecord& m) {
  MemberDesc d;
  d.name = std::string(m.name);
  d.isStatic = m.isStatic;
  d.kind = m.kind;
  d.declaredIn = cls.name();
  d.description = std::string(m.description);
  d.typeParam = m.typeParam;
  switch (m.kind) {
    case MemberKind::Method:
      for (const auto& o : m.method->overloads) d.overloads.push_back(ToDesc(o->Describe(L), m));
      break;
    case MemberKind::Property:
    case MemberKind::Field: {
      detail::Signature s = m.getter->overloads.front()->Describe(L);
      d.type = s.results.empty() ? "nil" : s.results.front();
      if (!m.valueParams.empty()) d.type = WithParamNames(d.type, m.valueParams);
      if (m.neverNil) d.type = WithoutNil(d.type);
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
  for (const detail::MemberRecord* m : cls.members)
    if (seen.insert({std::string(m->name), m->isStatic}).second) out.push_back(Describe(L, cls, *m));
  for (const detail::BaseLink& b : cls.bases) AddMembers(L, *b.base, seen, out);
}

ClassDesc Describe(lua_State* L, const detail::ClassInfo& cls) {
  ClassDesc d;
  d.path = cls.path;
  d.cppName = cls.cppName();
  d.hasConstructor = cls.constructor != nullptr;
  for (const detail::BaseLink& b : cls.bases) d.bases.push_back(b.base->name());
  std::set<std::pair<std::string, bool>> seen;
  AddMembers(L, cls, seen, d.members);
  return d;
}

detail::ClassInfo* ClassAt(lua_State* L, std::string_view path) {
  // Classes without a CS entry have an empty path, so an empty argument must match none of them.
  for (detail::ClassInfo* cls : detail::Data(L).order)
    if (!path.empty() && cls->path == path) return cls;
  return nullptr;
}

// The member of `cls` or of its bases (nearest first), or nullptr.
detail::MemberRecord* MemberOf(detail::ClassInfo& cls, std::string_view name) {
  for (detail::MemberRecord* m : cls.members)
    if (m->name == name) return m;
  for (const detail::BaseLink& b : cls.bases)
    if (detail::MemberRecord* found = MemberOf(*b.base, name)) return found;
  return nullptr;
}

// The record may belong to a base, in which case the note shows in every class that inherits the
// member. A wrong name throws, so a misspelt note does not go unnoticed.
detail::MemberRecord& NotedMember(lua_State* L, std::string_view classPath, std::string_view member) {
  detail::ClassInfo* cls = ClassAt(L, classPath);
  if (!cls) throw Error("registry note: no class " + std::string(classPath));
  detail::MemberRecord* m = MemberOf(*cls, member);
  if (!m) throw Error("registry note: " + std::string(classPath) + " has no member " + std::string(member));
  return *m;
}

std::size_t FunArity(const std::string& type, const std::string& where) {
  const auto params = FunParams(type);
  if (!params) throw Error("registry note: " + where + " is " + type + ", not a function");
  return params->size();
}

}  // namespace

void NoteNeverNil(lua_State* L, std::string_view classPath, std::string_view member) {
  NotedMember(L, classPath, member).neverNil = true;
}

void NoteCallbackParams(lua_State* L, std::string_view classPath, std::string_view member,
                        std::vector<std::string> names) {
  // Without a dot, member names a field or property whose value is a function. With one, as in
  // "Run.callback", it names a method and its parameter. substr(0, npos) yields the whole name in
  // the first case.
  const std::size_t dot = member.find('.');
  const std::string where = std::string(classPath) + "." + std::string(member);
  detail::MemberRecord& m = NotedMember(L, classPath, member.substr(0, dot));
  // Checking the count here matters because WithParamNames silently ignores a list of the wrong
  // length.
  auto check = [&](const std::string& type) {
    const std::size_t arity = FunArity(type, where);
    if (arity != names.size())
      throw Error("registry note: " + where + " takes " + std::to_string(arity) + " parameters, " +
                  std::to_string(names.size()) + " names given");
  };
  if (dot == std::string_view::npos) {
    if (m.kind != MemberKind::Property && m.kind != MemberKind::Field)
      throw Error("registry note: " + where + " is no field or property (write Method.param)");
    const detail::Signature s = m.getter->overloads.front()->Describe(L);
    // A getter without results counts as "nil", which FunArity rejects as not a function.
    check(s.results.empty() ? std::string("nil") : s.results.front());
    m.valueParams = std::move(names);
    return;
  }
  if (m.kind != MemberKind::Method) throw Error("registry note: " + where + ": not a method");
  const std::string param(member.substr(dot + 1));
  bool found = false;
  // Every overload with a parameter of this name must take a function with the same number of
  // parameters. The names are stored only after all have passed, so a failed note changes nothing.
  for (const auto& o : m.method->overloads)
    for (const auto& p : o->Describe(L).params)
      if (p.name == param) {
        check(p.type);
        found = true;
      }
  if (!found) throw Error("registry note: " + where + ": no parameter named " + param);
  m.paramParams.emplace_back(param, std::move(names));
}

void NoteTypeParam(lua_State* L, std::string_view classPath, std::string_view method, std::string_view param) {
  const std::string where = std::string(classPath) + "." + std::string(method);
  detail::MemberRecord& m = NotedMember(L, classPath, method);
  if (m.kind != MemberKind::Method) throw Error("registry note: " + where + ": not a method");
  bool found = false;
  for (const auto& o : m.method->overloads)
    for (const auto& p : o->Describe(L).params) found = found || p.name == param;
  if (!found) throw Error("registry note: " + where + ": no parameter named " + std::string(param));
  m.typeParam = std::string(param);
}

bool HasClass(lua_State* L, std::string_view classPath) { return ClassAt(L, classPath) != nullptr; }

void NoteBeforeDescribing(lua_State* L, void (*notes)(lua_State*)) {
  detail::Data(L).notesBeforeDescribing.push_back(notes);
}

namespace {

// Each pending note function runs once, even when one raises.
void RunPendingNotes(lua_State* L) {
  std::vector<void (*)(lua_State*)> pending;
  pending.swap(detail::Data(L).notesBeforeDescribing);
  for (auto notes : pending) notes(L);
}

}  // namespace

std::vector<ClassDesc> DescribeClasses(lua_State* L) {
  RunPendingNotes(L);
  std::vector<ClassDesc> out;
  for (const detail::ClassInfo* cls : detail::Data(L).order) out.push_back(Describe(L, *cls));
  return out;
}

std::optional<ClassDesc> DescribeClass(lua_State* L, std::string_view path) {
  RunPendingNotes(L);
  for (const detail::ClassInfo* cls : detail::Data(L).order)
    if (cls->path == path) return Describe(L, *cls);
  return std::nullopt;
}

}  // namespace LuaBind

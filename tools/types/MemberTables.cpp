#include "MemberTables.h"

#include <algorithm>
#include <stdexcept>

#include "Annotations.h"

namespace VornTypes {
namespace {

// A table cell: "|" would end it early.
std::string Cell(std::string text) {
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

std::string Kind(const LuaBind::MemberDesc& m) {
  std::string kind = m.isStatic ? "static " : "";
  switch (m.kind) {
    case LuaBind::MemberKind::Method:
      return kind + (m.overloads.size() > 1 ? "method, " + std::to_string(m.overloads.size()) + " overloads" : "method");
    case LuaBind::MemberKind::Constant:
      return "constant";
    case LuaBind::MemberKind::Property:
    case LuaBind::MemberKind::Field:
      return kind + (m.writable ? "read/write" : "read-only");
  }
  return kind;
}

// "(url: string, run: boolean) -> Vorn.DownloadController.DownNode?", one per overload.
std::string Signature(const LuaBind::MemberDesc& m) {
  if (m.kind != LuaBind::MemberKind::Method) return "`" + AnnotationType(m.type) + "`";
  std::string out;
  for (const auto& o : m.overloads) {
    std::string params;
    for (std::size_t i = 0; i < o.params.size(); ++i) {
      params += (i ? ", " : "") + (o.params[i].name.empty() ? "arg" + std::to_string(i + 1) : o.params[i].name) +
                ": " + AnnotationType(o.params[i].type);
    }
    std::string results;
    for (const std::string& r : o.results) results += (results.empty() ? "" : ", ") + AnnotationType(r);
    out += (out.empty() ? "" : "<br>") + std::string("`(") + params + ")" + (results.empty() ? "" : " -> " + results) + "`";
  }
  return out;
}

}  // namespace

std::string MemberTables(const std::vector<LuaBind::ClassDesc>& all) {
  std::vector<const LuaBind::ClassDesc*> classes;
  for (const auto& c : all)
    if (!c.path.empty()) classes.push_back(&c);
  std::sort(classes.begin(), classes.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
  std::string out;
  for (const auto* c : classes) {
    out += "\n### `CS." + c->path + "`\n\n";
    if (c->hasConstructor) out += "`CS." + c->path + "()` makes one.\n\n";
    if (c->members.empty()) {
      out += "No members: scripts hold its objects and hand them back.\n";
      continue;
    }
    out += "| member | kind | type | what it does |\n|---|---|---|---|\n";
    for (const auto& m : c->members) {
      // A base with no CS path (a generic one) is an implementation detail: not named.
      const bool inherited = m.declaredIn != c->path && m.declaredIn.find("::") == std::string::npos;
      std::string what = m.description;
      if (inherited) what += std::string(what.empty() ? "" : " ") + "(from " + m.declaredIn + ")";
      out += "| `" + m.name + "` | " + Kind(m) + " | " + Cell(Signature(m)) + " | " + Cell(what) + " |\n";
    }
  }
  return out;
}

std::string ReplaceMemberTables(const std::string& guide, const std::string& tables) {
  const std::size_t begin = guide.find(kTablesBegin);
  if (begin == std::string::npos) throw std::runtime_error(std::string("no line \"") + kTablesBegin + "\"");
  const std::size_t afterBegin = begin + std::string(kTablesBegin).size();
  const std::size_t end = guide.find(kTablesEnd, afterBegin);
  if (end == std::string::npos) {
    throw std::runtime_error(std::string("no line \"") + kTablesEnd + "\" after \"" + kTablesBegin + "\"");
  }
  return guide.substr(0, afterBegin) + "\n" + tables + "\n" + guide.substr(end);
}

}  // namespace VornTypes

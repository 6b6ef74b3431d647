-- Compares the registered scripting surface with its listing, both ways, and returns every
-- difference as one line of text (an empty table when they agree).
--
-- Called as a chunk with (listing, registry):
--   listing   what surface_listing.lua returns;
--   registry  the binding layer's description of every registered class: an array of
--             { path, constructor, members = { { name, static, kind, writable, declaredIn,
--               overloads = { { params = { { name, type } }, results = { type } } } } } }.
-- Besides the description it looks at the live CS tables: that each class table is where
-- its path says, that calling it fails with the binding layer's constructor texts, that
-- static methods and constants are there, that read-only statics refuse writes, and the
-- values of the fixed constants. It reads no static property, so no manager is created.

local listing, registry = ...
local differences = {}

local function differ(fmt, ...)
  differences[#differences + 1] = string.format(fmt, ...)
end

local kindOf = { method = "method", property = "prop", field = "prop", constant = "const" }

local function shapeOf(m)
  local access = m.writable and "rw" or "r"
  return (m.static and "S" or "I") .. " " .. kindOf[m.kind] .. " " .. access
end

local function startsWith(s, prefix) return s:sub(1, #prefix) == prefix end

local function paramNames(overload)
  local out = {}
  for i, p in ipairs(overload.params) do out[i] = p.name ~= "" and p.name or "?" end
  return out
end

local function formatForms(forms)
  local texts = {}
  for i, names in ipairs(forms) do texts[i] = "(" .. table.concat(names, ", ") .. ")" end
  return table.concat(texts, " ")
end

-- The live class table at a dotted path, or nil.
local function liveClass(path)
  local t = CS
  for part in path:gmatch("[^.]+") do
    if type(t) ~= "table" then return nil end
    t = t[part]
  end
  return t
end

-- Overloads are compared as a multiset of parameter counts; names too where both sides give
-- all of them (the registry has names only where the registration gave them).
local function compareOverloads(where, listed, registered)
  local want, got = {}, {}
  for i, names in ipairs(listed) do want[i] = #names end
  for i, o in ipairs(registered) do got[i] = #o.params end
  table.sort(want)
  table.sort(got)
  if table.concat(want, ",") ~= table.concat(got, ",") then
    local forms = {}
    for i, o in ipairs(registered) do forms[i] = paramNames(o) end
    differ("%s: overloads %s, the listing has %s", where, formatForms(forms), formatForms(listed))
    return
  end
  for _, o in ipairs(registered) do
    local names = paramNames(o)
    local complete = #names > 0
    for _, n in ipairs(names) do if n == "?" then complete = false end end
    if complete then
      local matched = false
      for _, l in ipairs(listed) do
        if table.concat(l, ",") == table.concat(names, ",") then matched = true end
      end
      if not matched then
        differ("%s: parameters (%s) match no listed form %s", where, table.concat(names, ", "), formatForms(listed))
      end
    end
  end
end

local function checkLiveClass(path, want, cls)
  local live = liveClass(path)
  if type(live) ~= "table" then
    differ("%s: CS.%s is %s, not a class table", path, path, type(live))
    return
  end
  -- The constructor texts come from the binding layer; neither call creates anything.
  if want.constructor then
    local ok, err = pcall(live, 1)
    local text = "invalid arguments to " .. path .. " constructor!"
    if ok then
      differ("%s: calling it with an argument made an object, expected the error %q", path, text)
    elseif err ~= text then
      differ("%s: calling it with an argument gave %q, expected %q", path, tostring(err), text)
    end
  else
    local ok, err = pcall(live)
    local text = path .. " does not have a constructor!"
    if ok then
      differ("%s: calling it made an object, expected the error %q", path, text)
    elseif err ~= text then
      differ("%s: calling it gave %q, expected %q", path, tostring(err), text)
    end
  end
  for _, m in ipairs(cls.members) do
    if m.static and (m.kind == "method" or m.kind == "constant") then
      local value = live[m.name]
      if m.kind == "method" and type(value) ~= "function" then
        differ("%s.%s: CS.%s.%s is %s, not a function", path, m.name, path, m.name, type(value))
      elseif m.kind == "constant" and value == nil then
        differ("%s.%s: the constant reads as nil", path, m.name)
      end
    end
    if m.static and not m.writable then
      local ok, err = pcall(function() live[m.name] = nil end)
      if ok or not tostring(err):find("is read-only", 1, true) then
        differ("%s.%s: writing it gave %s, expected a read-only error", path, m.name, ok and "no error" or tostring(err))
      end
    end
  end
  for name, value in pairs(want.values or {}) do
    if live[name] ~= value then differ("%s.%s: value %q, expected %q", path, name, tostring(live[name]), value) end
  end
  for name, pattern in pairs(want.patterns or {}) do
    local value = live[name]
    if type(value) ~= "string" or not value:match(pattern) then
      differ("%s.%s: value %q does not have the expected form", path, name, tostring(value))
    end
  end
end

local function checkClass(path, want, cls)
  if want.constructor ~= cls.constructor then
    differ("%s: %s a script constructor, the listing says %s", path, cls.constructor and "has" or "has no",
      want.constructor and "it has one" or "it has none")
  end
  local registered = {}
  for _, m in ipairs(cls.members) do registered[m.name] = m end
  local names = {}
  for name in pairs(want.members) do names[#names + 1] = name end
  table.sort(names)
  for _, name in ipairs(names) do
    local w, m = want.members[name], registered[name]
    local where = path .. "." .. name
    if not m then
      differ("%s: missing (listed as %s)", where, w.shape)
    else
      if shapeOf(m) ~= w.shape then differ("%s: registered as %s, the listing has %s", where, shapeOf(m), w.shape) end
      if w.overloads and m.kind == "method" then compareOverloads(where, w.overloads, m.overloads) end
      if w.inherited and m.declaredIn == path then
        differ("%s: registered on the class itself, the listing has it from the managers' common base", where)
      end
    end
  end
  for _, m in ipairs(cls.members) do
    -- Members inherited from the engine's component types are the engine's own surface.
    local fromEngine = m.declaredIn ~= path and startsWith(m.declaredIn, (listing.engine or "Engine") .. ".")
    if not want.members[m.name] and not fromEngine then
      differ("%s.%s: registered as %s, not in the listing", path, m.name, shapeOf(m))
    end
  end
  for name, count in pairs(want.results or {}) do
    local m = registered[name]
    if m and m.kind == "method" then
      for _, o in ipairs(m.overloads) do
        if #o.results ~= count then
          differ("%s.%s: %d results, expected %d", path, name, #o.results, count)
        end
      end
    end
  end
  checkLiveClass(path, want, cls)
end

local byPath = {}
for _, cls in ipairs(registry) do
  if cls.path ~= "" then byPath[cls.path] = cls end
end

local listed = {}
for path in pairs(listing.classes) do listed[#listed + 1] = path end
table.sort(listed)
for _, path in ipairs(listed) do
  local cls = byPath[path]
  if not cls then
    differ("%s: class missing (listed %s a script constructor)", path,
      listing.classes[path].constructor and "with" or "without")
  else
    checkClass(path, listing.classes[path], cls)
  end
end

local helpers = {}
for _, path in ipairs(listing.helpers or {}) do
  helpers[path] = true
  if not byPath[path] then differ("%s: helper class missing", path) end
end

local paths = {}
for path in pairs(byPath) do paths[#paths + 1] = path end
table.sort(paths)
for _, path in ipairs(paths) do
  for _, ns in ipairs(listing.namespaces) do
    if startsWith(path, ns .. ".") and not listing.classes[path] and not helpers[path] then
      differ("%s: registered, not in the listing", path)
    end
  end
  for _, ns in ipairs(listing.absent) do
    if startsWith(path, ns .. ".") then differ("%s: classes of %s have no entries under CS", path, ns) end
  end
end

for _, ns in ipairs(listing.absent) do
  if liveClass(ns) ~= nil then differ("CS.%s: exists, classes of %s have no entries under CS", ns, ns) end
end
for name in pairs(CS) do
  if not listing.roots[name] then differ("CS.%s: unexpected top-level entry", tostring(name)) end
end

return differences

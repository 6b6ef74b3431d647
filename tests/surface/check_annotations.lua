-- Every class and member that the annotations under types/ declare exists in the running
-- host, as a script reaches it through CS: each class table at its path with its fields and
-- functions, each object member on a real object of the class, and the unit globals in a
-- behaviour's chunk. Returns one line per thing declared but not there (empty when all is).
--
-- Called as a chunk with (files, bundle): the annotation files (name -> text) and a loaded
-- Engine.AssetBundle holding the asset "probe.txt".

local files, bundle = ...
local missing = {}
local function miss(fmt, ...) missing[#missing + 1] = string.format(fmt, ...) end

-- ---- reading the annotations ----------------------------------------------------------

local classes, order = {}, {}
local unitGlobals = {}
for fileName, text in pairs(files) do
  local current, byLocal, pendingType = nil, {}, nil
  for line in text:gmatch("[^\n]*") do
    local name = line:match("^%-%-%-@class ([%w_.]+)")
    if name then
      current = { name = name, file = fileName, fields = {}, functions = {} }
      classes[name] = current
      order[#order + 1] = name
    end
    local field = line:match("^%-%-%-@field ([%w_]+) ")
    if field and current then current.fields[#current.fields + 1] = field end
    local localName = line:match("^local ([%w_]+) = {}")
    if localName and current then byLocal[localName] = current end
    local owner, sep, fn = line:match("^function ([%w_]+)([.:])([%w_]+)%(")
    if owner then
      local cls = byLocal[owner]
      if not cls then
        miss("%s: function %s%s%s belongs to no class", fileName, owner, sep, fn)
      else
        cls.functions[#cls.functions + 1] = { name = fn, method = sep == ":" }
      end
    end
    local typeName = line:match("^%-%-%-@type (.+)$")
    local global = line:match("^([%a_][%w_]*) = ")
    if global and pendingType and fileName == "Unit.lua" then unitGlobals[global] = pendingType end
    pendingType = typeName
  end
end
table.sort(order)
-- Without a class the checks below check nothing, which must not pass as "all is there".
if #order == 0 then
  local count = 0
  for _ in pairs(files) do count = count + 1 end
  miss("no ---@class was found in the %d annotation file(s): nothing was checked", count)
end

-- ---- reaching the host ----------------------------------------------------------------

local function livePath(path)
  local t = _G
  for part in path:gmatch("[^.]+") do
    if t == nil then return nil end
    local ok, v = pcall(function() return t[part] end)
    if not ok then return nil end
    t = v
  end
  return t
end

-- A member exists when reading it gives a value, or, when it reads nil, when writing nil
-- back is taken or refused for any reason but "no member".
local function has(target, name)
  local ok, value = pcall(function() return target[name] end)
  if not ok then return false, tostring(value) end
  if value ~= nil then return true end
  local wrote, err = pcall(function() target[name] = nil end)
  if wrote then return true end
  err = tostring(err)
  return not err:find("has no member", 1, true), err
end

-- One object of each class with object members: what the class table gives (Inst, a
-- Builder without arguments, the script constructor), else a way a script gets one.
local probe = CS.Engine.GameObject.Create("AnnotationProbe")
local function wave()
  -- 8 samples of 8-bit mono PCM at 8000 Hz: the smallest clip the engine decodes.
  local data = string.rep("\128", 8)
  local fmt = string.pack("<I2I2I4I4I2I2", 1, 1, 8000, 8000, 1, 8)
  return "RIFF" .. string.pack("<I4", 4 + 8 + #fmt + 8 + #data) .. "WAVE" ..
         "fmt " .. string.pack("<I4", #fmt) .. fmt .. "data" .. string.pack("<I4", #data) .. data
end
local unit  -- the unit LoadSound hands its callback at once
CS.Vorn.AudioManager.Inst:InitAudio()
CS.Vorn.AudioManager.Inst:LoadSound("probe", function(u) unit = u end)
local makers = {
  ["Engine.GameObject"] = function() return probe end,
  ["Engine.Component"] = function() return probe:AddComponent("Vorn.LuaMono") end,
  ["Engine.AudioSource"] = function() return unit and unit.source end,
  ["Engine.AudioClip"] = function() return CS.Engine.AudioClip.FromBytes("probe.wav", wave()) end,
  ["Engine.AssetBundle"] = function() return bundle end,
  ["Engine.BundleAsset"] = function() return bundle:LoadAsset("probe.txt") end,
  ["Vorn.AudioManager.AudioUnit"] = function() return unit end,
  ["Vorn.DownloadController.DownNode"] = function()
    return CS.Vorn.DownloadController.Builder("http://127.0.0.1:9/probe", CS.Vorn.AppMgr.PersistentDataPath .. "probe", false)
  end,
  ["Vorn.TextEncoding.Decoder"] = function() return CS.Vorn.Tools.EncodingGetDecoder(CS.Vorn.TextEncoding.UTF8) end,
  ["Vorn.TextEncoding.Encoder"] = function() return CS.Vorn.Tools.EncodingGetEncoder(CS.Vorn.TextEncoding.UTF8) end,
}
local function objectOf(name)
  if makers[name] then return makers[name]() end
  local cls = livePath("CS." .. name)
  if cls == nil then return nil end
  local ok, inst = pcall(function() return cls.Inst end)
  if ok and inst ~= nil then return inst end
  local hasBuilder, builder = pcall(function() return cls.Builder end)
  if hasBuilder and type(builder) == "function" then
    local built, obj = pcall(builder)
    if built and obj ~= nil then return obj end
  end
  local made, obj = pcall(cls)
  return made and obj or nil
end

-- ---- the check --------------------------------------------------------------------------

for _, name in ipairs(order) do
  local c = classes[name]
  local isTable = name == "CS" or name:sub(1, 3) == "CS."
  local target
  if isTable then
    target = livePath(name)
    if type(target) ~= "table" then miss("%s: %s is not in CS", c.file, name) end
  elseif #c.fields > 0 or #c.functions > 0 then
    target = objectOf(name)
    if target == nil then miss("%s: no object of %s to check its members on", c.file, name) end
  end
  if target ~= nil then
    for _, f in ipairs(c.fields) do
      local ok, why = has(target, f)
      if not ok then miss("%s: %s.%s is declared but not there (%s)", c.file, name, f, why or "nil") end
    end
    for _, f in ipairs(c.functions) do
      local ok, v = pcall(function() return target[f.name] end)
      if not ok or type(v) ~= "function" then
        miss("%s: %s%s%s is declared but is %s", c.file, name, f.method and ":" or ".", f.name,
             ok and type(v) or tostring(v))
      end
    end
  end
end

-- The unit globals: what a behaviour's chunk finds under each declared name.
local mono = probe:AddComponent("Vorn.LuaMono")
-- The chunk's own assignments land in its unit; _G reaches the globals.
mono:LoadLua("AnnotationUnitProbe", "_G.unitProbe = { this = this, self = self }")
local seen = unitProbe or {}
-- The functions a chunk may define are not there until it defines them: their names are
-- handed back in lifecycleDeclared, and the test has the host call each on a real
-- behaviour.
lifecycleDeclared = {}
local expect = {
  ["Vorn.LuaMono"] = function(v) return v == mono end,
  ["table<string, Engine.GameObject>"] = function(v) return type(v) == "table" end,
  ["fun()|nil"] = function(v, global)
    lifecycleDeclared[#lifecycleDeclared + 1] = global
    return v == nil
  end,
}
for global, typeName in pairs(unitGlobals) do
  local check = expect[typeName]
  if not check then
    miss("Unit.lua: %s is declared as %s, which this check does not know", global, typeName)
  elseif not check(seen[global], global) then
    miss("Unit.lua: %s in a behaviour's chunk is %s, not a %s", global, tostring(seen[global]), typeName)
  end
end
if next(unitGlobals) == nil then miss("no unit globals are declared") end

return missing

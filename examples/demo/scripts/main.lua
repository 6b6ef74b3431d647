-- The demo game's main module. The build enciphers this file with the byte key into
-- app/Data/StreamingAssets/Lua/main.lua, where the default loader finds and deciphers it.
local AppMgr = CS.Vorn.AppMgr
local app = AppMgr.Inst

print(('demo: main.lua is running on %s, working model %d, bundle %d, update server %s')
  :format(AppMgr.Platform, AppMgr.WorkingModel, app.BundleCode, app.HotURL))
print('demo: ' .. app:GetAppStringDefinition('sDemoGreeting'))

local listed, path = app:LuaPath('main.lua')
print(('demo: main.lua comes from %s (%s)'):format(listed and 'the writable directory' or 'the package', path))

if app:GetAppBoolDefinition('bDemoQuitAfterLaunch') then
  CS.Engine.Application.Quit()
end

-- What the host tells a script right after the launch: the platform tag, the working model,
-- the package number the native start-up published, the definitions and the language.
local say = require('demo.say')
local AppMgr = CS.Vorn.AppMgr

local step = { name = 'intro' }

function step.Run(done)
  local app = AppMgr.Inst
  say(('main.lua is running: platform %s, working model %d, package id %d, bundle %d, pack "%s"')
    :format(AppMgr.Platform, AppMgr.WorkingModel, GameHelper.PackageId, app.BundleCode, app.PackName))
  say('definition sDemoGreeting: ' .. app:GetAppStringDefinition('sDemoGreeting'))
  local listed, path = app:LuaPath('main.lua')
  say(('main.lua was read from %s (%s)'):format(listed and 'the writable data directory' or 'the package', path))
  local language = CS.Vorn.LanguageManager.Inst
  say('language: ' .. language:GetLanguage())
  done()
end

return step

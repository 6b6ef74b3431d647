-- The hot update: the in/out check first (files that earlier updates left in the writable
-- data directory), then the network check against the update server, which downloads what
-- changed. demo.news (a folder module, demo/news/init.lua) is required before and after, so
-- the line shows where it came from.
local say = require('demo.say')
local AppMgr = CS.Vorn.AppMgr

local step = { name = 'hot update' }

local stageNames = {
  [1] = 'the network check begins',
  [2] = 'the server is newer: comparing manifests',
  [3] = 'the server is not newer: nothing to download',
  [4] = 'downloads start',
  [6] = 'outer manifests and revisions written',
  [7] = 'outside lists extended',
  [8] = 'the check ends',
}

local function news()
  package.loaded['demo.news'] = nil
  local listed = AppMgr.Inst:LuaPath('demo/news/init.lua')
  return ('"%s" (from %s)'):format(require('demo.news'), listed and 'the writable data directory' or 'the package')
end

function step.Run(done)
  local app = AppMgr.Inst
  if app.HotURL == '' then
    say('hot update: no update server in the definitions (sHotUrl); run the demo through ./dev run')
    done()
    return
  end
  say('hot update: server ' .. app.HotURL)
  local hot = CS.Vorn.HotUpdateController.Builder()
  hot:StartCheckInOut(function()
    say('hot update: in/out check done; demo.news is ' .. news())
    local downloaded, failed = 0, 0
    hot.checkCall = function(stage, finished, count, text)
      if stage == 5 then
        say(('hot update: stage 5, download %d of %d finished'):format(finished, count))
        downloaded = downloaded + 1
      elseif stage == -1 then
        failed = failed + 1
        say('hot update: stage -1, ' .. text)
      else
        say(('hot update: stage %d, %s'):format(stage, stageNames[stage] or '?'))
      end
    end
    hot.endCall = function()
      say(('hot update: %d file(s) downloaded, %d failed; AppMgr.SrcVersion is %s'):format(
        downloaded - failed, failed, app.SrcVersion))
      say('hot update: demo.news is now ' .. news())
      if failed > 0 then say.Fail(step.name, failed .. ' download(s) failed') end
      done()
    end
    hot:StartHotCheck()
  end)
end

return step

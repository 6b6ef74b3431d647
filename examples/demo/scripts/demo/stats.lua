-- Usage statistics: the app-start report went out at start-up; the demo adds an event
-- report. Both go enciphered to the statistics receiver, and the demo waits (through its
-- behaviour's OnUpdate) until the receiver has written them down.
local say = require('demo.say')

local step = { name = 'statistics' }

-- The report paths in the receiver's file, in order of arrival.
local function received(file)
  local f = io.open(file, 'rb')
  if f == nil then return {} end
  local paths = {}
  for path in f:read('a'):gmatch('{"path":"([^"]*)"') do paths[#paths + 1] = path end
  f:close()
  return paths
end

local function count(paths, wanted)
  local n = 0
  for _, path in ipairs(paths) do
    if path == wanted then n = n + 1 end
  end
  return n
end

function step.Run(done)
  local app = CS.Vorn.AppMgr.Inst
  local statistics = CS.Vorn.UserStatisticMgr.Inst
  say('statistics: reports go to ' .. app.AccountURL .. ', events to ' .. statistics.EventUrl)
  local file = app:GetAppStringDefinition('sDemoStatsFile')
  local eventsBefore = count(received(file), '/event')
  statistics:EventNotify(7)
  say('statistics: sent event 7')
  if file == '' then
    done()
    return
  end
  -- Ten seconds of frames at most: a receiver that got nothing by then never will.
  local waited = 0
  DemoTicker.EveryFrame(function()
    waited = waited + 1
    local paths = received(file)
    -- Every run sends one app-start report and one event: this run's are both in once each
    -- count passes the events of the runs before.
    local arrived = count(paths, '/event') > eventsBefore and count(paths, '/appStartUp') > eventsBefore
    if not arrived and waited < 600 then return false end
    if arrived then
      say('statistics: the receiver has written down ' .. #paths .. ' report(s) so far: ' .. table.concat(paths, ', '))
    else
      say.Fail(step.name, 'the receiver did not get the app-start and event reports')
    end
    done()
    return true
  end)
end

return step

-- Usage statistics: the app-start report went out at start-up; the demo adds an event
-- report. Both go enciphered to the statistics receiver, which run-demo reads back.
local say = require('demo.say')

local step = { name = 'statistics' }

function step.Run(done)
  local statistics = CS.Vorn.UserStatisticMgr.Inst
  say('statistics: reports go to ' .. CS.Vorn.AppMgr.Inst.AccountURL .. ', events to ' .. statistics.EventUrl)
  statistics:EventNotify(7)
  say('statistics: sent event 7')
  done()
end

return step

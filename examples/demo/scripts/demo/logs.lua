-- Log files: capture of errors started at start-up; a line of our own and an engine error
-- go into today's log file, which the demo reads back. A run under the player's --strict
-- (run-demo --strict sets bDemoStrict) logs no error on purpose: the first would end it.
local say = require('demo.say')
local LogTools = CS.Vorn.LogTools

local step = { name = 'log files' }

function step.Run(done)
  if not LogTools.IsEnableLog then
    say.Fail(step.name, 'log capture is off')
    done()
    return
  end
  local strict = CS.Vorn.AppMgr.Inst:GetAppBoolDefinition('bDemoStrict')
  LogTools.Log('a line the demo wrote itself')
  if not strict then CS.Engine.Debug.LogError('an error the demo logged on purpose') end
  local now = os.date('*t')
  local file = ('%s%s/%d-%d-%d/%s'):format(LogTools.LOG_DIR, LogTools.LogFolderName, now.year, now.month, now.day,
    LogTools.LogFileName)
  local f = io.open(file, 'rb')
  if f == nil then
    say.Fail(step.name, 'no log file at ' .. file)
    done()
    return
  end
  local text = f:read('a')
  f:close()
  local entries = 0
  for _ in text:gmatch('\r\n') do entries = entries + 1 end
  say(('log files: %s holds %d entries'):format(file, entries))
  if not strict and not text:find('[Error]:an error the demo logged on purpose', 1, true) then
    say.Fail(step.name, 'the error is not in the log file')
  end
  done()
end

return step

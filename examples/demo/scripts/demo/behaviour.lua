-- The Lua behaviour of the scene (Data/Resources/DemoTicker.txt on the object "Ticker"):
-- its unit is the global DemoTicker, its OnUpdate counts frames and runs the checks that
-- the other steps hand to it.
local say = require('demo.say')

local step = { name = 'behaviour' }

function step.Run(done)
  local ticker = DemoTicker
  if ticker == nil then
    say.Fail(step.name, 'no DemoTicker unit: the LuaMono of "Ticker" did not load')
    done()
    return
  end
  local injected = {}
  for name, object in pairs(ticker.self) do injected[#injected + 1] = name .. ' = ' .. object.name end
  table.sort(injected)
  say(('behaviour: %s is a LuaMono on "%s", started at frame %d; injected: %s'):format(
    ticker.this.TheTableGlobalName, ticker.this.gameObject.name, ticker.startedAtFrame, table.concat(injected, ', ')))
  local from = ticker.frames
  ticker.EveryFrame(function(frames)
    if frames < from + 10 then return false end
    say(('behaviour: OnUpdate has run %d times, the last 10 while this step waited'):format(frames))
    done()
    return true
  end)
end

return step

-- One plain line per thing the demo does, all starting with "demo: " so they stand out
-- among the engine's own log lines.
local say = { failures = 0 }

setmetatable(say, {
  __call = function(_, text) print('demo: ' .. text) end,
})

function say.Fail(step, why)
  say.failures = say.failures + 1
  print(('demo: FAILED %s: %s'):format(step, tostring(why)))
end

return say

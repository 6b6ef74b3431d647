-- The demo game's main module: the launch script requires it once the host is up. It walks
-- through what the host offers, one step after another, and prints a plain line for each
-- thing it does. Each step gets a `done` function and calls it when its work has come
-- back (most of it arrives later, through callbacks), so the steps never overlap.
local say = require('demo.say')

-- Each in parentheses: require also returns where it found the module.
local steps = {
  (require('demo.intro')),
  (require('demo.behaviour')),
  (require('demo.hot')),
  (require('demo.bundle')),
  (require('demo.sound')),
  (require('demo.echo')),
  (require('demo.login')),
  (require('demo.stats')),
  (require('demo.logs')),
}

local function run(index)
  local step = steps[index]
  if step == nil then
    say(('done: %d steps, %d failed'):format(#steps, say.failures))
    CS.Engine.Application.Quit()
    return
  end
  local finished = false
  local ok, err = pcall(step.Run, function()
    -- A step that reports twice must not start the rest twice.
    if finished then return end
    finished = true
    run(index + 1)
  end)
  if not ok then
    say.Fail(step.name, err)
    if not finished then
      finished = true
      run(index + 1)
    end
  end
end

run(1)

-- A bundle load in the background: demo/sounds.ab depends on demo/common.ab, so the
-- manager loads both (the dependency list comes from the main bundle's manifest).
local say = require('demo.say')

local step = { name = 'bundle' }

function step.Run(done)
  local resources = CS.Vorn.ResourcesManager.Inst
  resources:LoadMainfest()
  resources:LoadABAsync('demo/sounds.ab', function(bundle)
    if bundle == nil then
      say.Fail(step.name, 'demo/sounds.ab did not load')
      done()
      return
    end
    local names = bundle:GetAllAssetNames()
    say(('bundle: %s loaded with %d assets: %s'):format(bundle.name, #names, table.concat(names, ', ')))
    say('bundle: credits say "' .. bundle:LoadText('credits') .. '"')
    -- The dependency is loaded too; loading it again only counts one more reference.
    local common = resources:LoadAB('demo/common.ab')
    say('bundle: its dependency demo/common.ab says "' .. common:LoadText('greeting') .. '"')
    step.sounds = bundle
    done()
  end)
end

return step

-- A sound through the audio manager, with a loader written here in Lua: the manager hands
-- over a sound unit, the loader puts a clip from the bundle into its source and plays it,
-- and the manager reports the end of the clip.
local say = require('demo.say')
local bundle = require('demo.bundle')

local step = { name = 'sound' }

function step.Run(done)
  local audio = CS.Vorn.AudioManager.Inst
  audio:InitAudio()
  local started
  audio.loadAuido = function(unit)
    local clip = CS.Engine.AudioClip.FromAsset(bundle.sounds:LoadAsset(unit.url))
    if clip == nil then
      say.Fail(step.name, 'no clip "' .. unit.url .. '" in the bundle')
      unit:Stop()
      done()
      return
    end
    unit.source.clip = clip
    unit.isLoop = false
    unit:Play()
    started = CS.Engine.Time.frameCount
    say(('sound: playing "%s", %.2f s, %d Hz, %d channel(s)'):format(unit.url, clip.length, clip.frequency,
      clip.channels))
  end
  audio.playAudioEnd = function(unit)
    -- The manager counts one physics step (0.02 s) of play per frame.
    say(('sound: "%s" played to its end after %d frames'):format(unit.url, CS.Engine.Time.frameCount - started))
    done()
  end
  audio.error = function(unit, text)
    say.Fail(step.name, text)
    done()
  end
  if bundle.sounds == nil then
    say.Fail(step.name, 'the bundle step brought no bundle')
    done()
    return
  end
  audio:LoadSound('chime', nil)
end

return step

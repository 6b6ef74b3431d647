-- Logins: first through the Android side, where sdkLogin starts it and the answer comes back
-- later as an engine message to "GameHelper", which hands its JSON to
-- LuaReceiveSdkLoginCall; then through the channel SDK, whose manager calls back directly.
local say = require('demo.say')

local step = { name = 'login' }

local function channelLogin(done)
  say('login: asking the channel SDK to log in')
  CS.Vorn.SDKManager.Inst:sdkLogin(function(user)
    say('login: the channel SDK answered ' .. user)
    done()
  end, function(message)
    say.Fail(step.name, 'the channel SDK refused: ' .. message)
    done()
  end)
end

function step.Run(done)
  function GameHelper.LuaReceiveSdkLoginCall(json)
    say('login: the Android side answered ' .. json)
    say('login: the account state is now ' .. GameHelper.requestSdkLogin('{}'))
    channelLogin(done)
  end
  say('login: asking the Android side to log in')
  GameHelper.sdkLogin('{}')
end

return step

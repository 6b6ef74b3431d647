-- A login through the Android side: sdkLogin starts it, and the answer comes back later as
-- an engine message to "GameHelper", which hands its JSON to LuaReceiveSdkLoginCall.
local say = require('demo.say')

local step = { name = 'login' }

function step.Run(done)
  function GameHelper.LuaReceiveSdkLoginCall(json)
    say('login: the Android side answered ' .. json)
    say('login: the account state is now ' .. GameHelper.requestSdkLogin('{}'))
    done()
  end
  say('login: asking the Android side to log in')
  GameHelper.sdkLogin('{}')
end

return step

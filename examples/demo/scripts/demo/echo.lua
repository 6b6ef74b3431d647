-- A game server connection: a client connects to the echo server, sends one packet framed
-- with its 4-byte length header and gets the same packet back through its receive callback.
local say = require('demo.say')
local NetWork = CS.Vorn.NetWork
local NetWorkClient = CS.Vorn.NetWorkClient

local step = { name = 'network echo' }

function step.Run(done)
  local address = CS.Vorn.AppMgr.Inst:GetAppStringDefinition('sDemoEchoAddress')
  if address == '' then
    say('network: no echo server in the definitions (sDemoEchoAddress); run the demo through ./dev run')
    done()
    return
  end
  local client = NetWorkClient.Builder()
  local message = 'ping from the demo at frame ' .. CS.Engine.Time.frameCount
  local function finish()
    NetWorkClient.Close(client)
    NetWorkClient.Remove(client)
    done()
  end
  client.eventCall = function(kind, event, text)
    if kind == 1 and event == 0 then
      say('network: connected to ' .. address)
      local packet = NetWork.PackHeadData(message, 4)
      NetWorkClient.Send(client, packet)
      say(('network: sent a packet of %d bytes: "%s"'):format(#packet, message))
    else
      say.Fail(step.name, ('event (%d, %d) %s'):format(kind, event, text))
      finish()
    end
  end
  client.receiveCall = function(packet)
    local body = NetWork.UnpackHeadData(packet, 4)
    say(('network: received a packet of %d bytes: "%s"'):format(#packet, body))
    if body ~= message then say.Fail(step.name, 'the echo differs from what was sent') end
    finish()
  end
  NetWorkClient.Connect(client, address)
end

return step

// What scripts reach of the network: CS.Vorn.NetWork, CS.Vorn.NetWorkClient and the bare
// class table CS.Vorn.ReferencePool. Clients are handed to scripts as engine handles, so a
// client whose scene object was destroyed (after Remove) reads as nil and counts as none.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "lua/surface/Surface.h"
#include "luabind/Class.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"
#include "net/ReferencePool.h"

namespace LuaBind {
template <>
struct HandleTraits<Engine::Ref<Vorn::NetWorkClient>> {
  using Target = Vorn::NetWorkClient;
  static Vorn::NetWorkClient* Get(const Engine::Ref<Vorn::NetWorkClient>& h) { return h.Get(); }
  static Engine::Ref<Vorn::NetWorkClient> Make(Vorn::NetWorkClient* p) { return p; }
};
}  // namespace LuaBind

namespace Vorn::Surface {
namespace {

using Client = Engine::Ref<NetWorkClient>;
using Bytes = std::vector<uint8_t>;

Client Builder() { return NetWorkClient::Builder(); }
void Remove(Client client) { NetWorkClient::Remove(client.Get()); }
Client ConnectAddress(Client client, const std::string& address) {
  return NetWorkClient::Connect(client.Get(), address);
}
Client ConnectIpPort(Client client, const std::string& ip, int port) {
  return NetWorkClient::Connect(client.Get(), ip, port);
}
void Send(Client client, Bytes data) { NetWorkClient::Send(client.Get(), std::move(data)); }
void Close(Client client) { NetWorkClient::Close(client.Get()); }

// A packet reaches the script as a string made straight from the bytes the client holds.
NetWorkClient::ReceiveView GetReceiveCall(NetWorkClient& c) { return c.GetReceiveView(); }
void SetReceiveCall(NetWorkClient& c, NetWorkClient::ReceiveView call) { c.SetReceiveView(std::move(call)); }
NetWorkClient::EventCall GetEventCall(NetWorkClient& c) { return c.GetEventCall(); }
void SetEventCall(NetWorkClient& c, NetWorkClient::EventCall call) { c.SetEventCall(std::move(call)); }

}  // namespace

void RegisterNet(lua_State* L) {
  LuaBind::Class<NetWork>(L, "Vorn.NetWork")
      .Static("PackHeadData", &NetWork::PackHeadData, {"data", "head"})
      .Static("UnpackHeadData", &NetWork::UnpackHeadData, {"data", "head"});

  LuaBind::Class<NetWorkClient>(L, "Vorn.NetWorkClient")
      .Static("Builder", &Builder)
      .Static("Remove", &Remove, {"client"})
      .Static("Connect", &ConnectAddress, {"client", "address"})
      .Static("Connect", &ConnectIpPort, {"client", "ip", "port"})
      .Static("Send", &Send, {"client", "data"})
      .Static("Close", &Close, {"client"})
      .Property("receiveCall", &GetReceiveCall, &SetReceiveCall)
      .Property("eventCall", &GetEventCall, &SetEventCall);

  LuaBind::Class<ReferencePool>(L, "Vorn.ReferencePool");
}

}  // namespace Vorn::Surface

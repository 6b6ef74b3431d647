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
      .Static("PackHeadData", LuaBind::Fn<&NetWork::PackHeadData>, {"data", "head"})
      .Doc("the packet for body: a headLength-byte little-endian body length, then the body")
      .Static("UnpackHeadData", LuaBind::Fn<&NetWork::UnpackHeadData>, {"data", "head"})
      .Doc("the body of a packet: packet without its headLength-byte header");

  LuaBind::Class<NetWorkClient>(L, "Vorn.NetWorkClient")
      .Static("Builder", LuaBind::Fn<&Builder>)
      .Doc("a new network client with its own connection; set receiveCall and eventCall on it")
      .Static("Remove", LuaBind::Fn<&Remove>, {"client"})
      .Doc("unregisters the client, closes its connection and destroys its scene object")
      .Static("Connect", LuaBind::Fn<&ConnectAddress>, {"client", "address"})
      .Doc("connects the client to a game server, by 'host:port' or by host and port, and returns it; the result arrives as an event")
      .Static("Connect", LuaBind::Fn<&ConnectIpPort>, {"client", "ip", "port"})
      .Static("Send", LuaBind::Fn<&Send>, {"client", "data"})
      .Doc("sends a packet (header included) over the client's connection")
      .Static("Close", LuaBind::Fn<&Close>, {"client"})
      .Doc("closes the client's connection")
      .Property("receiveCall", &GetReceiveCall, &SetReceiveCall)
      .Doc("called with each received packet, header included, once per physics step")
      .Property("eventCall", &GetEventCall, &SetEventCall)
      .Doc("called with each connection event (type, event, text): type 1 success, 2 failure");

  LuaBind::Class<ReferencePool>(L, "Vorn.ReferencePool");
}

}  // namespace Vorn::Surface

#include "net/NetWorkClient.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace Vorn {

uint32_t NetWorkClient::__instanceIndex__ = 0;
std::vector<NetWorkClient*> NetWorkClient::cLst;

namespace {

// The client whose callbacks are running; its own object must not be destroyed under it.
NetWorkClient* s_dispatching = nullptr;

// Returns a dequeued record to the pool however the step leaves its loop.
template <class T>
struct ReleaseOnExit {
  T* record;
  ~ReleaseOnExit() { ReferencePool::Release(record); }
};

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

NetWorkClient::Inbox::Inbox() {
  _recvBuffer.m_pRecvDataOverCallBack = [this](std::vector<uint8_t> packet) {
    __receiveDataBuffer(std::move(packet));
  };
}

NetWorkClient::Inbox::~Inbox() {
  // The last owner is the only thread left here, so it may drain like the main thread.
  while (NetEvent* e = NEArray.TryDequeue()) ReferencePool::Release(e);
  while (NetData* d = NDArray.TryDequeue()) ReferencePool::Release(d);
}

NetWork::NetSocket::Flow NetWorkClient::Inbox::netReceiveBuffer(const uint8_t* data, int32_t size) {
  using Flow = NetWork::NetSocket::Flow;
  if (size <= 0) return Flow::Go;
  try {
    _recvBuffer.RecvByte(data, size);
  } catch (const std::exception& error) {
    __receiveEventMsg(2, NetWork::NetSocket::FramingFailed, 0, error.what());
    return Flow::Drop;  // the stream is out of step
  } catch (...) {
    __receiveEventMsg(2, NetWork::NetSocket::FramingFailed, 0, "unknown error while framing");
    return Flow::Drop;
  }
  if (queuedBytes.load(std::memory_order_acquire) < receiveLimit.load(std::memory_order_relaxed))
    return Flow::Go;
  // Set before the socket marks itself paused, both on the strand: a resume posted by the
  // main thread after it sees this flag runs after the socket has paused.
  receivePaused.store(true, std::memory_order_release);
  return Flow::Pause;
}

void NetWorkClient::Inbox::__receiveEventMsg(uint8_t typeCode, uint8_t eventCode, int32_t,
                                             const std::string& msg) {
  // A new connection starts at a packet boundary. This runs on the strand before its first
  // receive is started and after every completion of the connection before it.
  if (typeCode == 1 && eventCode == NetWork::NetSocket::Connected) _recvBuffer.Reset();
  NetEvent* e = ReferencePool::Acquire<NetEvent>();
  e->TPCode = typeCode;
  e->EPCode = eventCode;
  e->Notice = msg;
  NEArray.Enqueue(e);
}

void NetWorkClient::Inbox::__receiveDataBuffer(std::vector<uint8_t> data) {
  NetData* d = ReferencePool::Acquire<NetData>();
  d->Data = std::move(data);
  queuedBytes.fetch_add(Cost(*d), std::memory_order_acq_rel);
  NDArray.Enqueue(d);
}

NetWorkClient::NetWorkClient()
    : m_inbox(std::make_shared<Inbox>()),
      m_netWork(
          [inbox = m_inbox](uint8_t type, uint8_t event, int32_t code, const std::string& text) {
            inbox->__receiveEventMsg(type, event, code, text);
          },
          [inbox = m_inbox](const uint8_t* data, int32_t size) {
            return inbox->netReceiveBuffer(data, size);
          }) {}

NetWorkClient::~NetWorkClient() {
  m_netWork.Close();
  cLst.erase(std::remove(cLst.begin(), cLst.end(), this), cLst.end());
}

NetWorkClient* NetWorkClient::Builder() {
  ++__instanceIndex__;
  Engine::GameObject* object =
      Engine::GameObject::Create("NetWorkClient[" + std::to_string(__instanceIndex__) + "]");
  Engine::DontDestroyOnLoad(object);
  auto* client = object->AddComponent<NetWorkClient>();
  cLst.push_back(client);
  return client;
}

void NetWorkClient::Remove(NetWorkClient* client) {
  if (!Live(client)) return;
  const auto found = std::find(cLst.begin(), cLst.end(), client);
  if (found == cLst.end()) return;
  cLst.erase(found);
  client->m_removed = true;
  // A removed client can no longer be closed by the scripts, so its connection ends here.
  client->m_netWork.Close();
  if (client == s_dispatching)
    Engine::Destroy(client->gameObject());  // at the end of the frame, after its step
  else
    Engine::DestroyImmediate(client->gameObject());
}

NetWorkClient* NetWorkClient::Connect(NetWorkClient* client, const std::string& address) {
  if (!Live(client)) return nullptr;
  try {
    const std::string_view text = Trim(address);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw std::exception();
    const std::string host(text.substr(0, colon));
    const std::string_view portText = Trim(text.substr(colon + 1));
    int port = 0;
    const auto [end, failure] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (failure != std::errc() || end != portText.data() + portText.size() || portText.empty())
      throw std::exception();
    client->m_netWork.ConnectToService(host, port);
  } catch (...) {
    // The scripts get a plain error for every way this form can fail; the cause is dropped.
    throw std::exception();
  }
  return client;
}

NetWorkClient* NetWorkClient::Connect(NetWorkClient* client, const std::string& ip, int port) {
  if (!Live(client)) return nullptr;
  client->m_netWork.ConnectToService(ip, port);
  return client;
}

void NetWorkClient::Send(NetWorkClient* client, std::vector<uint8_t> data) {
  if (!Live(client)) return;
  client->m_netWork.Send(std::move(data));
}

void NetWorkClient::Close(NetWorkClient* client) {
  if (!Live(client)) return;
  client->m_netWork.Close();
}

void NetWorkClient::SetReceiveCall(ReceiveCall call) {
  m_receiveCall = call ? std::make_shared<const ReceiveCall>(std::move(call)) : nullptr;
}

void NetWorkClient::SetEventCall(EventCall call) {
  m_eventCall = call ? std::make_shared<const EventCall>(std::move(call)) : nullptr;
}

void NetWorkClient::Dispatch() {
  if (m_removed) return;
  struct Running {
    NetWorkClient* previous;
    explicit Running(NetWorkClient* self) : previous(s_dispatching) { s_dispatching = self; }
    ~Running() { s_dispatching = previous; }
  } running(this);
  Inbox& inbox = *m_inbox;
  // However the step ends, a receive held back for the packets it has taken starts again.
  struct ResumeOnExit {
    NetWorkClient& client;
    ~ResumeOnExit() {
      Inbox& in = *client.m_inbox;
      if (client.m_removed || !in.receivePaused.load(std::memory_order_acquire)) return;
      if (in.queuedBytes.load(std::memory_order_acquire) >= in.receiveLimit.load(std::memory_order_relaxed))
        return;
      if (in.receivePaused.exchange(false, std::memory_order_acq_rel)) client.m_netWork.ResumeReceive();
    }
  } resume{*this};
  try {
    while (NetEvent* e = inbox.NEArray.TryDequeue()) {
      ReleaseOnExit<NetEvent> release{e};
      if (const auto call = m_eventCall) (*call)(e->TPCode, e->EPCode, e->Notice);
      if (m_removed) return;
    }
    while (NetData* d = inbox.NDArray.TryDequeue()) {
      inbox.queuedBytes.fetch_sub(Inbox::Cost(*d), std::memory_order_acq_rel);
      ReleaseOnExit<NetData> release{d};
      if (const auto call = m_receiveCall) (*call)(std::move(d->Data));
      if (m_removed) return;
    }
  } catch (const std::exception& error) {
    Engine::Debug::LogException(error);
  } catch (...) {
    Engine::Debug::LogException(name() + ": a network callback failed with an unknown exception");
  }
}

}  // namespace Vorn

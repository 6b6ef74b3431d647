#include "net/NetWorkClient.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace Vorn {

uint32_t NetWorkClient::__instanceIndex__ = 0;
std::vector<NetWorkClient*> NetWorkClient::cLst;
NetWorkClient::Budget NetWorkClient::s_defaultBudget =
    std::chrono::milliseconds(Settings::NetDispatchBudgetMs);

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

NetWorkClient::Inbox::Inbox() = default;

NetWorkClient::Inbox::~Inbox() {
  // The last owner is the only thread left here, so it may drain like the main thread.
  while (NetEvent* e = NEArray.TryDequeue()) ReferencePool::Release(e);
  while (NetBatch* b = NDArray.TryDequeue()) ReferencePool::Release(b);
  if (framing) ReferencePool::Release(framing);
}

NetWork::NetSocket::Flow NetWorkClient::Inbox::netReceiveBuffer(const uint8_t* data, int32_t size) {
  using Flow = NetWork::NetSocket::Flow;
  if (size <= 0) return Flow::Go;
  if (!framing) framing = ReferencePool::Acquire<NetBatch>();
  try {
    _recvBuffer.RecvByte(data, size, framing->Packets);
  } catch (const std::exception& error) {
    __receiveDataBuffer();  // the packets before the fault are whole
    __receiveEventMsg(2, NetWork::NetSocket::FramingFailed, 0, error.what());
    return Flow::Drop;  // the stream is out of step
  } catch (...) {
    __receiveDataBuffer();
    __receiveEventMsg(2, NetWork::NetSocket::FramingFailed, 0, "unknown error while framing");
    return Flow::Drop;
  }
  __receiveDataBuffer();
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

void NetWorkClient::Inbox::__receiveDataBuffer() {
  if (!framing || framing->Packets.Empty()) return;  // kept for the next read
  queuedBytes.fetch_add(Cost(framing->Packets), std::memory_order_acq_rel);
  queuedPackets.fetch_add(framing->Packets.Count(), std::memory_order_acq_rel);
  NDArray.Enqueue(framing);
  framing = nullptr;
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
  if (m_batch) ReferencePool::Release(m_batch);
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

void NetWorkClient::KeepUntilStepEnds(std::shared_ptr<const void> call) {
  if (m_dispatching > 0 && call) m_retired.push_back(std::move(call));
}

void NetWorkClient::SetReceiveView(ReceiveView call) {
  KeepUntilStepEnds(std::move(m_receiveView));
  KeepUntilStepEnds(std::move(m_receiveCall));
  m_receiveView = call ? std::make_shared<const ReceiveView>(std::move(call)) : nullptr;
  m_receiveCall = nullptr;
}

NetWorkClient::ReceiveCall NetWorkClient::GetReceiveCall() const {
  if (m_receiveCall) return *m_receiveCall;
  if (!m_receiveView) return ReceiveCall();
  return [view = m_receiveView](std::vector<uint8_t> packet) { (*view)(packet); };
}

void NetWorkClient::SetReceiveCall(ReceiveCall call) {
  if (!call) return SetReceiveView(nullptr);
  auto owned = std::make_shared<const ReceiveCall>(std::move(call));
  SetReceiveView([owned](PacketView packet) { (*owned)(std::vector<uint8_t>(packet.begin(), packet.end())); });
  m_receiveCall = std::move(owned);
}

void NetWorkClient::SetEventCall(EventCall call) {
  KeepUntilStepEnds(std::move(m_eventCall));
  m_eventCall = call ? std::make_shared<const EventCall>(std::move(call)) : nullptr;
}

bool NetWorkClient::NextPacket(PacketView& packet) {
  while (!m_batch || m_nextPacket == m_batch->Packets.Count()) {
    if (m_batch) FinishBatch();
    m_batch = m_inbox->NDArray.TryDequeue();
    if (!m_batch) return false;
  }
  packet = m_batch->Packets[m_nextPacket++];
  m_takenBytes += packet.size() + Inbox::kPacketCost;
  ++m_takenPackets;
  return true;
}

void NetWorkClient::FinishBatch() {
  m_takenBytes += sizeof(NetBatch);
  ReferencePool::Release(m_batch);
  m_batch = nullptr;
  m_nextPacket = 0;
}

void NetWorkClient::Dispatch() {
  if (m_removed) return;
  struct Running {
    NetWorkClient& self;
    NetWorkClient* previous;
    explicit Running(NetWorkClient& client) : self(client), previous(s_dispatching) {
      s_dispatching = &self;
      ++self.m_dispatching;
    }
    ~Running() {
      s_dispatching = previous;
      if (--self.m_dispatching == 0) self.m_retired.clear();
    }
  } running(*this);
  Inbox& inbox = *m_inbox;
  // However the step ends, what it took leaves the count, and a receive held back for the
  // packets it has taken starts again.
  struct ResumeOnExit {
    NetWorkClient& client;
    ~ResumeOnExit() {
      Inbox& in = *client.m_inbox;
      if (client.m_takenPackets > 0 || client.m_takenBytes > 0) {
        in.queuedPackets.fetch_sub(client.m_takenPackets, std::memory_order_acq_rel);
        in.queuedBytes.fetch_sub(client.m_takenBytes, std::memory_order_acq_rel);
        client.m_takenPackets = 0;
        client.m_takenBytes = 0;
      }
      if (client.m_removed || !in.receivePaused.load(std::memory_order_acquire)) return;
      if (in.queuedBytes.load(std::memory_order_acquire) >= in.receiveLimit.load(std::memory_order_relaxed))
        return;
      if (in.receivePaused.exchange(false, std::memory_order_acq_rel)) client.m_netWork.ResumeReceive();
    }
  } resume{*this};
  try {
    // The budget runs from the first item of the step; an idle step reads no clock.
    using Clock = std::chrono::steady_clock;
    const bool budgeted = m_budget > Budget::zero();
    Clock::time_point start;
    bool started = false;
    while (NetEvent* e = inbox.NEArray.TryDequeue()) {
      ReleaseOnExit<NetEvent> release{e};
      if (budgeted && !started) start = Clock::now(), started = true;
      if (const EventCall* call = m_eventCall.get()) (*call)(e->TPCode, e->EPCode, e->Notice);
      if (m_removed) return;
    }
    PacketView packet;
    for (bool first = true;; first = false) {
      // At least one packet per step, so a budget spent on events still lets packets move.
      if (budgeted && !first && Clock::now() - start >= m_budget) return;
      if (!NextPacket(packet)) break;
      if (budgeted && !started) start = Clock::now(), started = true;
      if (const ReceiveView* call = m_receiveView.get()) (*call)(packet);
      if (m_removed) return;
    }
  } catch (const std::exception& error) {
    Engine::Debug::LogException(error);
  } catch (...) {
    Engine::Debug::LogException(name() + ": a network callback failed with an unknown exception");
  }
}

}  // namespace Vorn

#pragma once
// NetWorkClient: one numbered connection of the scripts, a behaviour on its own persistent
// scene object. Socket events and whole packets arrive on the I/O threads and wait in two
// queues; once per physics step (FixedUpdate) the main thread hands all waiting events,
// then all waiting packets, to eventCall and receiveCall.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"
#include "net/NetRecords.h"
#include "net/NetSocket.h"
#include "net/RecvBuffer.h"
#include "vorn/Settings.h"

namespace Vorn {

class NetWorkClient final : public Engine::Behaviour {
 public:
  // A whole packet, header included, valid only during the call (a callback that keeps it
  // copies it, as the scripts' string does).
  using PacketView = std::span<const uint8_t>;
  using ReceiveView = std::function<void(PacketView packet)>;
  // The same packet as an array of its own, made for each call.
  using ReceiveCall = std::function<void(std::vector<uint8_t> packet)>;
  using EventCall = std::function<void(int type, int event, const std::string& text)>;

  // Builds "NetWorkClient[n]" (n counts every client built, from 1), marked to survive
  // scene changes, and registers it. Main thread, with a live Engine::Player.
  static NetWorkClient* Builder();
  // Unregisters the client, closes its connection and destroys its scene object.
  static void Remove(NetWorkClient* client);
  // address is "host:port", white space around it ignored. Any failure (no ":", a port that
  // is not a number, an error starting the connect) throws a plain std::exception.
  static NetWorkClient* Connect(NetWorkClient* client, const std::string& address);
  // Errors starting the connect (a port outside 0..65535) reach the caller unchanged.
  static NetWorkClient* Connect(NetWorkClient* client, const std::string& ip, int port);
  static void Send(NetWorkClient* client, std::vector<uint8_t> data);
  static void Close(NetWorkClient* client);
  // For the static operations a null client, or one already removed, counts as none: they
  // do nothing (Connect returns null).

  NetWorkClient* _connect(const std::string& address) { return Connect(this, address); }
  NetWorkClient* _connect(const std::string& ip, int port) { return Connect(this, ip, port); }
  void _send(std::vector<uint8_t> data) { Send(this, std::move(data)); }
  void _close() { Close(this); }

  // The script callbacks; either may be unset (waiting items are then dropped). Main thread.
  // Replacing one while it runs is safe: the old one lives until the step ends.
  // The packet callback is one: set as a view (no copy, what the scripts use) or as an
  // array (a copy per packet); each getter gives it in its own form.
  ReceiveView GetReceiveView() const { return m_receiveView ? *m_receiveView : ReceiveView(); }
  void SetReceiveView(ReceiveView call);
  ReceiveCall GetReceiveCall() const;
  void SetReceiveCall(ReceiveCall call);
  EventCall GetEventCall() const { return m_eventCall ? *m_eventCall : EventCall(); }
  void SetEventCall(EventCall call);

  // Hands every waiting event, then waiting packets, to the callbacks: every packet when the
  // dispatch budget is zero, otherwise packets until the budget is spent (at least one per
  // step), leaving the rest, in order, for the next step. A callback that throws is logged
  // and ends this client's step; what was not yet taken waits for the next.
  void Dispatch();

  // Time a step may spend handing this client's packets on, from the start of its dispatch;
  // zero for no limit. A client starts with the default, which starts as the
  // NetDispatchBudgetMs setting. Main thread.
  using Budget = std::chrono::nanoseconds;
  void SetDispatchBudget(Budget budget) { m_budget = budget; }
  Budget DispatchBudget() const { return m_budget; }
  static void SetDefaultDispatchBudget(Budget budget) { s_defaultBudget = budget; }
  static Budget DefaultDispatchBudget() { return s_defaultBudget; }

  // Received packets wait for the main thread up to about this many bytes (each counted with
  // its offset, each read's batch with its record). Beyond it the connection stops reading until a step has taken
  // them, so a server that sends faster than the scripts take is held back by TCP itself
  // instead of filling memory, and nothing it sent is lost. One packet or one receive may
  // overshoot the limit; a packet is never split. The default is the NetReceiveLimit setting.
  static constexpr size_t kDefaultReceiveLimit = static_cast<size_t>(Settings::NetReceiveLimit);
  void SetReceiveLimit(size_t bytes) { m_inbox->receiveLimit.store(bytes, std::memory_order_relaxed); }
  // Bytes of packets waiting for the next step, as counted against the limit. Any thread.
  size_t QueuedBytes() const { return m_inbox->queuedBytes.load(std::memory_order_acquire); }
  // Packets waiting for the next step. Any thread.
  size_t QueuedPackets() const { return m_inbox->queuedPackets.load(std::memory_order_acquire); }

  // Sends wait for a peer that does not read up to about this many bytes; past it a send
  // fails with the (2, 9) event, and so does every later send of that connection (see
  // NetSocket::Send). The default is the NetSendLimit setting. Main thread.
  void SetSendLimit(size_t bytes) { m_netWork.SetSendLimit(bytes); }

  static uint32_t __instanceIndex__;
  static std::vector<NetWorkClient*> cLst;  // built and not removed, in creation order

  NetWorkClient();
  ~NetWorkClient() override;

  NetWork::NetSocket& netWork() { return m_netWork; }

 protected:
  void FixedUpdate() override { Dispatch(); }

 private:
  // What the socket's completions touch. They own it with the client, so a completion that
  // runs after the client is gone still finds it; it is dropped with the last of them.
  struct Inbox {
    RecvBuffer _recvBuffer{4};
    // Whole packets, one record per read that completed any.
    NetQueue<NetBatch> NDArray;
    NetQueue<NetEvent> NEArray;
    // Strand only: the record the next read frames into, kept while no read filled it.
    NetBatch* framing = nullptr;
    // Added on the strand as packets are queued, taken off on the main thread as they leave.
    std::atomic<size_t> queuedBytes{0};
    std::atomic<size_t> queuedPackets{0};
    std::atomic<size_t> receiveLimit{kDefaultReceiveLimit};
    // Set on the strand when a receive was held back; the main thread takes it and resumes.
    std::atomic<bool> receivePaused{false};

    // What a packet counts against the receive limit: its bytes and its offset, and the
    // record once per batch.
    static constexpr size_t kPacketCost = sizeof(uint32_t);
    static size_t Cost(const PacketBatch& b) { return b.Bytes() + b.Count() * kPacketCost + sizeof(NetBatch); }

    Inbox();
    ~Inbox();
    // I/O side, on the socket's strand (and __receiveEventMsg for (2, 7) on the caller's).
    NetWork::NetSocket::Flow netReceiveBuffer(const uint8_t* data, int32_t size);
    void __receiveEventMsg(uint8_t typeCode, uint8_t eventCode, int32_t code, const std::string& msg);
    // Queues what the last read framed into `framing`, if anything.
    void __receiveDataBuffer();
  };

  static bool Live(const NetWorkClient* client) { return client && !client->m_removed; }

  // Keeps a callback replaced during a step alive until the step ends.
  void KeepUntilStepEnds(std::shared_ptr<const void> call);
  // Takes the next waiting packet; false when none waits. Main thread.
  bool NextPacket(PacketView& packet);
  // Gives back the batch whose packets have all been taken.
  void FinishBatch();

  static Budget s_defaultBudget;

  std::shared_ptr<Inbox> m_inbox;
  NetWork::NetSocket m_netWork;
  std::shared_ptr<const ReceiveView> m_receiveView;  // what the dispatch calls
  std::shared_ptr<const ReceiveCall> m_receiveCall;  // the array form it was made from, if so
  std::shared_ptr<const EventCall> m_eventCall;
  std::vector<std::shared_ptr<const void>> m_retired;
  int m_dispatching = 0;  // steps of this client in progress (a callback may run frames)
  Budget m_budget = s_defaultBudget;
  // Main thread: the batch being handed on, the next packet in it, and what the packets
  // taken from the queues this step counted against the limit.
  NetBatch* m_batch = nullptr;
  size_t m_nextPacket = 0;
  size_t m_takenBytes = 0;
  size_t m_takenPackets = 0;
  bool m_removed = false;
};

}  // namespace Vorn

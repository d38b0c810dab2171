// A scripted peer that sends raw bytes to an acceptor and records the PDUs it gets back: an
// A-ASSOCIATE-AC is answered with an A-RELEASE-RQ, everything else is only recorded, until the
// acceptor closes (every wait bounded).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct RawReply {
  std::vector<uint8_t> types;              // PDU types in arrival order
  std::vector<std::vector<uint8_t>> pdus;  // each whole, header included
};

enum class SendMode { Whole, ByteByByte, ResetMidway };

RawReply SendRaw(int port, const std::vector<uint8_t>& script, SendMode mode);

// `count` connections to an acceptor on loopback that send `firstBytes` (none: idle peers) once
// each is established and then nothing more, until destroyed. Connections beyond what the
// listener's queue holds are left to the kernel's retries, as a crowd of real peers would be.
class SilentPeers {
 public:
  SilentPeers(int port, int count, std::vector<uint8_t> firstBytes);
  SilentPeers(const SilentPeers&) = delete;
  SilentPeers& operator=(const SilentPeers&) = delete;
  ~SilentPeers();

 private:
  void SendWhenEstablished();

  std::vector<int> fds_;
  std::vector<uint8_t> firstBytes_;
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

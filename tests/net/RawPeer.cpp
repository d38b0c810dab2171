/*
 * SendRaw opens one loopback connection and sends the script in one of three ways: whole, one byte
 * every 200 microseconds, or half followed by a reset (which returns with nothing read). It then
 * reads PDUs by their 6-byte headers until a read fails, a wait passes 10 seconds or a length
 * passes 1 MiB, and answers each A-ASSOCIATE-AC (type 0x02) with kReleaseRQBytes. SilentPeers
 * opens its non-blocking connections at once and, when it has bytes, starts a thread that sends
 * them once to each connection that gets established.
 */
#include "tests/net/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "tests/net/Fixtures.h"

namespace {
constexpr int kWaitMilliseconds = 10000;

// recv may return fewer bytes than asked, so it loops. Any of these gives false: a wait longer
// than kWaitMilliseconds, a poll error, the peer's close or a recv error.
bool ReadExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, kWaitMilliseconds) <= 0) return false;
    ssize_t count = recv(fd, out + got, n - got, 0);
    if (count <= 0) return false;
    got += size_t(count);
  }
  return true;
}
}  // namespace

RawReply SendRaw(int port, const std::vector<uint8_t>& script, SendMode mode) {
  RawReply reply;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  int on = 1;
  // Without Nagle's delay each single byte of ByteByByte leaves at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (mode == SendMode::ByteByByte) {
    for (uint8_t byte : script) {
      send(fd, &byte, 1, MSG_NOSIGNAL);
      usleep(200);
    }
  } else if (mode == SendMode::ResetMidway) {
    send(fd, script.data(), script.size() / 2, MSG_NOSIGNAL);
    usleep(100000);
    linger reset{1, 0};
    // A linger of zero makes the close send a reset instead of an orderly close.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    return reply;
  } else {
    send(fd, script.data(), script.size(), MSG_NOSIGNAL);
  }
  for (;;) {
    std::vector<uint8_t> pdu(6);
    if (!ReadExactly(fd, pdu.data(), 6)) break;
    uint32_t length =
        uint32_t(pdu[2]) << 24 | uint32_t(pdu[3]) << 16 | uint32_t(pdu[4]) << 8 | pdu[5];
    // A length above 1 MiB stops the reading instead of a huge allocation.
    if (length > (1u << 20)) break;
    pdu.resize(6 + length);
    if (!ReadExactly(fd, pdu.data() + 6, length)) break;
    reply.types.push_back(pdu[0]);
    reply.pdus.push_back(pdu);
    if (pdu[0] == 0x02) send(fd, kReleaseRQBytes.data(), kReleaseRQBytes.size(), MSG_NOSIGNAL);
  }
  close(fd);
  return reply;
}

SilentPeers::SilentPeers(int port, int count, std::vector<uint8_t> firstBytes)
    : firstBytes_(std::move(firstBytes)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fds_.push_back(fd);
  }
  if (!firstBytes_.empty()) sender_ = std::thread([this] { SendWhenEstablished(); });
}

SilentPeers::~SilentPeers() {
  // stop_ is set and the thread joined before the descriptors are closed, so the thread never
  // polls or sends on a closed descriptor.
  stop_ = true;
  if (sender_.joinable()) sender_.join();
  for (int fd : fds_) close(fd);
}

void SilentPeers::SendWhenEstablished() {
  std::vector<int> waiting = fds_;
  while (!stop_ && !waiting.empty()) {
    std::vector<pollfd> entries;
    for (int fd : waiting) entries.push_back({fd, POLLOUT, 0});
    // The 100 ms wait lets the thread see stop_ even while no connection becomes ready.
    if (poll(entries.data(), entries.size(), 100) <= 0) continue;
    waiting.clear();
    for (const pollfd& entry : entries) {
      if (!(entry.revents & (POLLOUT | POLLERR | POLLHUP))) {
        waiting.push_back(entry.fd);
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      // A failed connection (SO_ERROR set, POLLERR or POLLHUP) leaves the waiting list without
      // being sent anything.
      if (error == 0 && !(entry.revents & (POLLERR | POLLHUP)))
        send(entry.fd, firstBytes_.data(), firstBytes_.size(), MSG_NOSIGNAL);
    }
  }
}

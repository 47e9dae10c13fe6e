/*
 * Turns each endpoint call into a frame on a stream socket and waits for its answer under one
 * lock, so calls from several threads go out one after another. Frames read on the way are either
 * notices, which replace the stored push count and state, or the answer itself. PushCount and
 * ConnectionStatus only take in what has already arrived. A failed read or write, or an answer
 * nobody asked for, closes the socket for good, and later calls then fail without touching the
 * network.
 */
#include "standins/simbroker/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim::wire {

namespace {

// recv may give fewer bytes than asked, so this loops until size bytes are in. A closed peer (0)
// and an error (-1) both fail, even when part of the data was read.
bool ReadAll(int socket, void *data, size_t size) {
  auto *at = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t got = recv(socket, at, size, 0);
    if (got <= 0) return false;
    at += got;
    size -= size_t(got);
  }
  return true;
}

bool WriteAll(int socket, const void *data, size_t size) {
  const auto *at = static_cast<const char *>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
    // process by default; with it send just returns -1.
    const ssize_t sent = send(socket, at, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    at += sent;
    size -= size_t(sent);
  }
  return true;
}

// Low byte first whatever the machine's own order: 258 (0x0102) goes out as 02 01 00 00.
void PutU32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char *at) {
  uint32_t value = 0;
  // The unsigned char cast keeps bytes from 0x80 up from being sign-extended over the higher ones.
  for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<unsigned char>(at[i])) << (8 * i);
  return value;
}

// The body is built first because its length goes ahead of it. One string "ab" makes a body of 1 +
// 4 + 4 + 2 = 11 bytes, 15 on the wire.
bool Write(int socket, const Frame &frame) {
  std::string body;
  body += char(frame.op);
  PutU32(body, uint32_t(frame.value));
  for (const auto &text : frame.strings) {
    PutU32(body, uint32_t(text.size()));
    body += text;
  }
  std::string out;
  PutU32(out, uint32_t(body.size()));
  out += body;
  return WriteAll(socket, out.data(), out.size());
}

bool Read(int socket, Frame &frame) {
  char head[4];
  if (!ReadAll(socket, head, 4)) return false;
  const uint32_t size = GetU32(head);
  // 5 is the operation byte plus the 32-bit argument, the least a body holds. The upper bound is
  // checked before size is used to allocate.
  if (size < 5 || size > kMaxFrame) return false;
  std::string body(size, '\0');
  if (!ReadAll(socket, body.data(), size)) return false;
  const char *at = body.data();
  const char *end = at + size;
  frame = Frame{};
  frame.op = uint8_t(*at++);
  frame.value = int32_t(GetU32(at));
  at += 4;
  while (at < end) {
    if (end - at < 4) return false;
    const uint32_t length = GetU32(at);
    at += 4;
    // Compared with the bytes left, not by moving the pointer first, since at + length could lie
    // beyond the buffer.
    if (length > uint32_t(end - at)) return false;
    frame.strings.emplace_back(at, length);
    at += length;
  }
  return true;
}

// Copies a text into a caller's buffer of size bytes, NUL-terminated.
void CopyOut(const std::string &text, char *out, int size) {
  if (!out || size <= 0) return;
  const size_t length = std::min(text.size(), size_t(size - 1));
  memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

bool ReadCall(int socket, Frame &frame) { return Read(socket, frame); }
bool ReadAnswer(int socket, Frame &frame) { return Read(socket, frame); }
bool WriteCall(int socket, const Frame &frame) { return Write(socket, frame); }
bool WriteAnswer(int socket, const Frame &frame) { return Write(socket, frame); }

bool Readable(int socket, int timeoutMs) {
  pollfd watched{socket, POLLIN, 0};
  int ready;
  while ((ready = poll(&watched, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  // A poll error other than EINTR leaves -1, which counts as readable: the read that follows then
  // meets the failure.
  return ready != 0;
}

int ConnectTo(const char *address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(uint16_t(port));
  if (!address || inet_pton(AF_INET, address, &where.sin_addr) != 1) return -1;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
    close(s);
    return -1;
  }
  const int on = 1;
  // Sends small frames at once instead of letting the system hold them back to join them with
  // later ones.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return s;
}

RemoteEndpoint::RemoteEndpoint(int socket) : m_socket(socket) {}

RemoteEndpoint::~RemoteEndpoint() {
  if (m_socket >= 0) close(m_socket);
}

// Call with m_lock held and the socket open. The -1 makes later calls fail early and keeps the
// destructor from closing the descriptor twice.
void RemoteEndpoint::Broken() {
  close(m_socket);
  m_socket = -1;
  m_pushes = 0;
  m_status = 0;
}

bool RemoteEndpoint::ReadFrames(Frame *answer) {
  Frame frame;
  // A notice is written whole: once its first byte is here the rest follows.
  while (answer || Readable(m_socket, 0)) {
    if (!ReadAnswer(m_socket, frame)) return false;
    if (frame.op != kNotice) {
      if (!answer) return false;  // an answer no call waits for
      *answer = std::move(frame);
      return true;
    }
    // Each notice replaces both figures, so of several waiting the last one counts.
    m_pushes = frame.value;
    m_status = frame.strings.empty() ? 0 : atoi(frame.strings[0].c_str());
  }
  return true;
}

bool RemoteEndpoint::Call(const Frame &call, Frame &answer) {
  std::lock_guard guard(m_lock);
  if (m_socket < 0) return false;
  // Answers are paired with calls by order alone, which holds because m_lock is kept from the
  // write until the answer is read.
  if (WriteCall(m_socket, call) && ReadFrames(&answer)) return true;
  Broken();
  return false;
}

int RemoteEndpoint::Open(const char *brokerId, const char *address, int port, const char *line, char *answer,
                         int answerSize) {
  Frame reply;
  if (!Call(Frame{kOpen, port, {brokerId ? brokerId : "", address ? address : "", line ? line : ""}}, reply))
    return kErrLinkFailed;
  CopyOut(reply.strings.empty() ? "" : reply.strings[0], answer, answerSize);
  return reply.value;
}

int RemoteEndpoint::Send(const char *line, char *answer, int answerSize) {
  Frame reply;
  if (!Call(Frame{kSend, 0, {line ? line : ""}}, reply)) return kErrLinkFailed;
  CopyOut(reply.strings.empty() ? "" : reply.strings[0], answer, answerSize);
  return reply.value;
}

int RemoteEndpoint::PushCount() {
  std::lock_guard guard(m_lock);
  if (m_socket >= 0 && !ReadFrames(nullptr)) Broken();
  return m_pushes;
}

int RemoteEndpoint::ReceivePush(char *buffer, int *length) {
  if (!buffer || !length || *length <= 0) return kErrBadRequest;
  Frame reply;
  if (!Call(Frame{kReceivePush, *length, {}}, reply)) return kErrLinkFailed;
  if (reply.value != 0) return reply.value;
  return CopyPushRecord(reply.strings.empty() ? std::string() : reply.strings[0], buffer, length);
}

int RemoteEndpoint::ConnectionStatus() {
  std::lock_guard guard(m_lock);
  if (m_socket >= 0 && !ReadFrames(nullptr)) Broken();
  return m_status;
}

void RemoteEndpoint::Close() {
  Frame reply;
  // The result is ignored, and the socket stays open until the destructor unless the wire breaks.
  Call(Frame{kClose, 0, {}}, reply);
}

void RemoteEndpoint::ErrorMessage(int code, char *text, int size) {
  Frame reply;
  if (Call(Frame{kErrorMessage, code, {}}, reply) && !reply.strings.empty())
    CopyOut(reply.strings[0], text, size);
  else
    CopyOut("与交易服务器的连接中断", text, size);
}

int RemoteEndpoint::SwitchList(const char *account, char (*addresses)[32], int *ports, int max) {
  Frame reply;
  if (!Call(Frame{kSwitchList, max, {account ? account : ""}}, reply)) return kErrLinkFailed;
  int count = 0;
  // Strings come in pairs, address then port, and an odd last one is skipped: 5 strings with max 8
  // give 2 entries.
  for (size_t i = 0; i + 1 < reply.strings.size() && count < max; i += 2, ++count) {
    CopyOut(reply.strings[i], addresses[count], 32);
    ports[count] = atoi(reply.strings[i + 1].c_str());
  }
  return reply.value < 0 ? reply.value : count;
}

}  // namespace sim::wire

// The simulator's own wire between the broker library stand-in and the
// simulator program: each call of an endpoint travels as one frame and is
// answered by one frame. Besides the answers the simulator sends a notice
// of the pushed records waiting and the connection state whenever either
// changed since it last told them: before an answer, and by itself while
// the library is quiet. Frames: a 32-bit length of what follows, then an
// operation byte (a call's, the call's again in its answer, kNotice), a
// 32-bit argument (a call's argument, an answer's result, a notice's
// count) and strings (a notice: the state). Each string is a 32-bit length
// and its bytes. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "standins/simbroker/broker_endpoint.h"

namespace sim::wire {

enum Op : uint8_t {
  kOpen = 1,
  kSend,
  kPushCount,
  kReceivePush,
  kStatus,
  kClose,
  kErrorMessage,
  kSwitchList,
  kNotice,
};

// Frames larger than this are refused: nothing the broker says is larger.
constexpr uint32_t kMaxFrame = 1 << 20;

struct Frame {
  uint8_t op = 0;
  int32_t value = 0;  // the argument of a call, the result of an answer
  std::vector<std::string> strings;
};

// False when the peer closed or sent a frame that is not one.
bool ReadCall(int socket, Frame &frame);
bool ReadAnswer(int socket, Frame &frame);
bool WriteCall(int socket, const Frame &frame);
bool WriteAnswer(int socket, const Frame &frame);
// Waits up to timeoutMs (0: only looks) for something to read; false on
// a timeout. A closed or broken socket reads as something to read.
bool Readable(int socket, int timeoutMs);

// A connected socket to address:port (dotted), or -1.
int ConnectTo(const char *address, int port);

// An endpoint on the far side of the wire. Every call is one exchange,
// one at a time; a broken wire makes every call fail with kErrLinkFailed
// and the connection state read as lost. The count of pushed records and
// the connection state are answered from the notices received, as the
// vendor's library answers them from what it has received: a caller
// polling both at rest sends nothing.
class RemoteEndpoint : public BrokerEndpoint {
 public:
  // Takes a connected socket.
  explicit RemoteEndpoint(int socket);
  ~RemoteEndpoint() override;

  int Open(const char *brokerId, const char *address, int port, const char *line, char *answer,
           int answerSize) override;
  int Send(const char *line, char *answer, int answerSize) override;
  int PushCount() override;
  int ReceivePush(char *buffer, int *length) override;
  int ConnectionStatus() override;
  void Close() override;
  void ErrorMessage(int code, char *text, int size) override;
  int SwitchList(const char *account, char (*addresses)[32], int *ports, int max) override;

 private:
  bool Call(const Frame &call, Frame &answer);
  // Reads the frames up to the next answer (or, with no call made, those
  // already there), taking the notices; false when the wire broke. Under
  // m_lock.
  bool ReadFrames(Frame *answer);
  void Broken();
  std::mutex m_lock;
  int m_socket;
  // What the last notice told.
  int m_pushes = 0;
  int m_status = 0;
};

}  // namespace sim::wire

// A socket of the platform's socket layer listening on 127.0.0.1 at a port
// the system picks, for a test to connect to and accept from; the layer is
// started for as long as this lives, and the socket closed as it goes.
#pragma once

#include <cstdint>

#include "platform/winsock.h"

namespace testing_support {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  SOCKET Socket() const { return socket_; }
  uint16_t Port() const { return ntohs(address_.sin_port); }
  // Where it listens: 127.0.0.1 and the port.
  const sockaddr_in &Address() const { return address_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in address_{};
};

}  // namespace testing_support

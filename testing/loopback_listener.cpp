#include "testing/loopback_listener.h"

namespace testing_support {

LoopbackListener::LoopbackListener() {
  WSADATA data;
  ws::WSAStartup(MAKEWORD(2, 2), &data);
  socket_ = ws::socket(AF_INET, SOCK_STREAM, 0);
  address_.sin_family = AF_INET;
  address_.sin_addr.s_addr = inet_addr("127.0.0.1");
  ws::bind(socket_, reinterpret_cast<sockaddr *>(&address_), sizeof address_);
  ws::listen(socket_, 1);
  int length = sizeof address_;
  ws::getsockname(socket_, reinterpret_cast<sockaddr *>(&address_), &length);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != INVALID_SOCKET) ws::closesocket(socket_);
  ws::WSACleanup();
}

}  // namespace testing_support

/*
 * Implements Winsock calls over POSIX sockets, with SOCKET numbers that lead through one locked
 * table to shared Socket records. Calls on a socket look up its record, run the POSIX call and
 * turn errno into a WSA code kept per thread. WSAAsyncSelect adds window messages: a detached
 * thread waits in epoll, and Handle posts an event and disarms it until accept, a receive or a
 * send that would block arms it again through Enable. The notification fields and the epoll
 * registration change under the table lock. WSAStartup must come before the first socket call.
 */
#include "platform/winsock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/winuser.h"

namespace {

// Per thread, so a failure on one thread doesn't disturb another's WSAGetLastError. Successful
// calls leave it unchanged.
thread_local int t_wsaError = 0;
// Counts WSAStartup calls not yet matched by WSACleanup; at zero, socket and WSACleanup fail.
std::atomic<int> g_startups{0};

int MapErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
    // Winsock reports a connect still under way as WSAEWOULDBLOCK, so EINPROGRESS shares the code
    // of EAGAIN.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAESHUTDOWN;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Returns SOCKET_ERROR so that callers can fail in one statement. Functions returning a SOCKET or
// a pointer call it only to store the code.
int Fail(int error) {
  t_wsaError = error;
  return SOCKET_ERROR;
}
// Must run before any other call that could change errno.
int FailErrno() { return Fail(MapErrno(errno)); }

// State of one socket. Calls hold it by shared_ptr, so the record outlives its removal from the
// table by closesocket.
struct Socket {
  int fd = -1;
  int type = 0;
  // Mirrors O_NONBLOCK on the descriptor. It decides whether EAGAIN means "would block" or an
  // expired timeout, and is read without the lock, hence atomic.
  std::atomic<bool> nonBlocking{false};
  bool listening = false;
  bool connecting = false;  // a non-blocking connect in progress
  // Milliseconds as the caller gave them; 0 means no limit was set.
  DWORD receiveTimeout = 0;
  DWORD sendTimeout = 0;
  // Asynchronous notification, under g_table.lock.
  HWND window = nullptr;
  UINT message = 0;
  // The events WSAAsyncSelect asked for; enabled holds the part of them still armed.
  long mask = 0;
  long enabled = 0;  // events that may be posted now
  // Once set, nothing more is posted for the socket until WSAAsyncSelect is called again.
  bool closePosted = false;
  // Tells UpdateInterest whether to add, modify or remove the descriptor.
  bool inEpoll = false;
  // A hang-up that can't be reported until the reader takes its data:
  // epoll would report it again and again, so the socket waits outside.
  bool parked = false;
};

struct Table {
  std::mutex lock;
  std::unordered_map<SOCKET, std::shared_ptr<Socket>> sockets;
  // Handles count up by 4 (0x100, 0x104 and so on) and are independent of descriptors. A late
  // epoll event for a closed socket thus finds no entry, even if the system has already given its
  // descriptor number to a new socket.
  SOCKET next = 0x100;
  int epoll = -1;
  bool monitorStarted = false;
};
Table &TheTable() {
  static Table *table = new Table;  // the monitor thread outlives static destruction
  return *table;
}

// The lock is released on return, so callers that touch the notification fields must take it
// again. Null means an unknown handle.
std::shared_ptr<Socket> Find(SOCKET s) {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  auto it = table.sockets.find(s);
  if (it == table.sockets.end()) return nullptr;
  return it->second;
}

// Puts the event in the low word of lParam and the error in the high word. Posting doesn't wait
// for the window, so it can be done with the table lock held.
void Post(const Socket &socket, SOCKET s, long event, int error) {
  PostMessageA(socket.window, socket.message, WPARAM(s), WSAMAKESELECTREPLY(WORD(event), WORD(error)));
}

// The epoll interest that matches what may be posted now. Table lock held.
void UpdateInterest(SOCKET s, Socket &socket) {
  Table &table = TheTable();
  uint32_t events = 0;
  // epoll is level-triggered, so a condition left registered after its notice would wake the
  // monitor over and over. With a mask of FD_READ and FD_CLOSE and the read notice already out,
  // only FD_CLOSE is enabled. Neither branch below then applies, and the socket leaves epoll until
  // recv arms FD_READ again; a close is noticed after that.
  if (!socket.closePosted && socket.window && !socket.parked) {
    // While a read notice waits for its recv, the data must not be seen again.
    if (socket.enabled & (FD_READ | FD_ACCEPT))
      events |= EPOLLIN | EPOLLRDHUP;
    else if ((socket.enabled & FD_CLOSE) && !(socket.mask & FD_READ))
      events |= EPOLLRDHUP;
    // An idle connection is nearly always writable, so this is requested only while a write notice
    // is due.
    if (socket.enabled & FD_WRITE) events |= EPOLLOUT;
    if (socket.connecting && (socket.enabled & FD_CONNECT)) events |= EPOLLOUT;
  }
  epoll_event ev{};
  ev.events = events;
  // The event carries the handle, not the descriptor, so that Handle can look it up in the table.
  ev.data.u64 = s;
  if (events && !socket.inEpoll) {
    if (epoll_ctl(table.epoll, EPOLL_CTL_ADD, socket.fd, &ev) == 0) socket.inEpoll = true;
  } else if (events && socket.inEpoll) {
    epoll_ctl(table.epoll, EPOLL_CTL_MOD, socket.fd, &ev);
  } else if (!events && socket.inEpoll) {
    // Removed rather than set to no events, because epoll reports EPOLLHUP and EPOLLERR even for
    // an empty set.
    epoll_ctl(table.epoll, EPOLL_CTL_DEL, socket.fd, nullptr);
    socket.inEpoll = false;
  }
}

// Arms events again after the call that answers their notice. If the condition still holds, epoll
// reports it at once and a new message follows.
void Enable(SOCKET s, long events) {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  auto it = table.sockets.find(s);
  if (it == table.sockets.end()) return;
  Socket &socket = *it->second;
  if (!socket.window) return;
  // Events the window never asked for are not armed.
  long add = events & socket.mask;
  // Skips the system call when nothing would change. A parked socket must go on, since this is
  // what brings it back into epoll.
  if ((socket.enabled & add) == add && !socket.parked) return;
  socket.enabled |= add;
  socket.parked = false;
  UpdateInterest(s, socket);
}

// Bytes ready to read; a failed query counts as none.
int PendingBytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

int SocketError(int fd) {
  // Reading SO_ERROR also clears it, so a second call would return 0. Callers must keep the value.
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

// Turns what epoll saw into the events Windows would post, each once until
// the call that re-enables it.
void Handle(SOCKET s, uint32_t seen) {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  // The socket may have been closed between epoll_wait and this lookup.
  auto it = table.sockets.find(s);
  if (it == table.sockets.end()) return;
  Socket &socket = *it->second;
  if (!socket.window || socket.closePosted) return;
  // Writability or an error both mean that a pending connect has finished; SO_ERROR tells which
  // way.
  if (socket.connecting && (seen & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    socket.connecting = false;
    int error = SocketError(socket.fd);
    if (socket.enabled & FD_CONNECT) {
      socket.enabled &= ~FD_CONNECT;
      Post(socket, s, FD_CONNECT, MapErrno(error));
    }
    // A failed connect posts nothing further. A successful one goes on, so a single EPOLLOUT can
    // post FD_CONNECT and then FD_WRITE.
    if (error) {
      UpdateInterest(s, socket);
      return;
    }
  }
  // On a listener EPOLLIN means a waiting connection, so the byte count below doesn't apply.
  if (socket.listening) {
    if ((seen & EPOLLIN) && (socket.enabled & FD_ACCEPT)) {
      socket.enabled &= ~FD_ACCEPT;
      Post(socket, s, FD_ACCEPT, 0);
    }
    UpdateInterest(s, socket);
    return;
  }
  bool readable = seen & EPOLLIN;
  bool ended = seen & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
  int pending = (readable || ended) ? PendingBytes(socket.fd) : 0;
  // An empty datagram is readable with 0 bytes pending and still needs a recv, so it counts as
  // data. With 10 bytes waiting on a closed stream, FD_READ is posted first; after the recv
  // re-arms it, epoll reports again, nothing is pending, and FD_CLOSE follows.
  if (pending > 0 || (readable && !ended && socket.type == SOCK_DGRAM)) {
    // Data comes first; the close follows once it has been read.
    if (socket.enabled & FD_READ) {
      socket.enabled &= ~FD_READ;
      Post(socket, s, FD_READ, 0);
    } else if (seen & (EPOLLHUP | EPOLLERR)) {
      // The read notice is already out and its recv hasn't come yet; Enable ends the wait.
      socket.parked = true;
    }
  } else if (ended && socket.type == SOCK_STREAM) {
    int error = SocketError(socket.fd);
    // Set even when FD_CLOSE wasn't asked for, so that UpdateInterest takes the finished socket
    // out of epoll.
    socket.closePosted = true;
    if (socket.mask & FD_CLOSE) Post(socket, s, FD_CLOSE, error ? MapErrno(error) : 0);
  }
  if ((seen & EPOLLOUT) && (socket.enabled & FD_WRITE)) {
    // Armed again only when a send finds the buffer full.
    socket.enabled &= ~FD_WRITE;
    Post(socket, s, FD_WRITE, 0);
  }
  // Drops the interest in whatever was just disarmed; without this the same condition would be
  // reported again immediately.
  UpdateInterest(s, socket);
}

// Body of the detached thread. It waits without the table lock, and Handle takes the lock for each
// event, so other threads can change registrations during the wait.
void Monitor() {
  Table &table = TheTable();
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(table.epoll, events, 64, -1);
    if (n < 0) {
      // An interrupted wait is repeated; any other error ends the thread.
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      Handle(SOCKET(events[i].data.u64), events[i].events);
    }
  }
}

// Table lock held.
bool StartMonitor() {
  Table &table = TheTable();
  // One thread and one epoll descriptor serve every socket.
  if (table.monitorStarted) return true;
  table.epoll = epoll_create1(EPOLL_CLOEXEC);
  // monitorStarted is still false here, so the next call tries again.
  if (table.epoll < 0) return false;
  table.monitorStarted = true;
  // The epoll descriptor is stored before the thread starts, because Monitor uses it without the
  // lock.
  std::thread(Monitor).detach();
  return true;
}

bool WaitFd(int fd, short events, DWORD timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    // A timeout of 0 means no limit, which poll expresses as -1. After an interruption the full
    // time starts again.
    int r = poll(&p, 1, timeoutMs ? int(timeoutMs) : -1);
    if (r < 0 && errno == EINTR) continue;
    // True also for an error or hang-up, so the caller still has to read SO_ERROR.
    return r > 0;
  }
}

hostent *FillHost(const std::vector<in_addr> &addresses, const char *name) {
  // The result points into this per-thread storage. The caller must not free it, and the next
  // lookup on the same thread overwrites it.
  thread_local std::string storedName;
  thread_local std::vector<in_addr> stored;
  thread_local std::vector<char *> list;
  thread_local char *aliases[1] = {nullptr};
  thread_local hostent host;
  storedName = name;
  stored = addresses;
  list.clear();
  // Pointers are taken only once stored is complete, since changing the vector could move its
  // elements. The list ends with a null pointer.
  for (auto &a : stored) list.push_back(reinterpret_cast<char *>(&a));
  list.push_back(nullptr);
  host.h_name = storedName.data();
  host.h_aliases = aliases;
  host.h_addrtype = AF_INET;
  host.h_length = sizeof(in_addr);
  host.h_addr_list = list.data();
  return &host;
}

}  // namespace

namespace ws {

int WSAStartup(WORD version, WSADATA *data) {
  // WSAStartup returns its error directly and leaves the thread's last error alone.
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = version;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup() {
  if (g_startups.load() <= 0) return Fail(WSANOTINITIALISED);
  --g_startups;
  return 0;
}

int WSAGetLastError() { return t_wsaError; }
void WSASetLastError(int error) { t_wsaError = error; }

SOCKET socket(int family, int type, int protocol) {
  if (g_startups.load() <= 0) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  auto socket = std::make_shared<Socket>();
  socket->fd = fd;
  // Stored without SOCK_CLOEXEC, which would break the comparisons with SOCK_STREAM and SOCK_DGRAM
  // in Handle.
  socket->type = type;
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  SOCKET s = table.next;
  table.next += 4;
  table.sockets[s] = std::move(socket);
  return s;
}

int closesocket(SOCKET s) {
  std::shared_ptr<Socket> socket;
  {
    Table &table = TheTable();
    std::lock_guard guard(table.lock);
    auto it = table.sockets.find(s);
    if (it == table.sockets.end()) return Fail(WSAENOTSOCK);
    socket = std::move(it->second);
    // Once the entry is gone, neither Find nor Handle can reach the socket by its handle. This and
    // the removal from epoll come before the descriptor is closed, after which its number may be
    // reused.
    table.sockets.erase(it);
    if (socket->inEpoll) epoll_ctl(table.epoll, EPOLL_CTL_DEL, socket->fd, nullptr);
    socket->inEpoll = false;
    socket->window = nullptr;
  }
  ::close(socket->fd);
  return 0;
}

int connect(SOCKET s, const sockaddr *address, int length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!address || length < int(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  if (socket->nonBlocking) {
    if (::connect(socket->fd, address, socklen_t(length)) == 0) return 0;
    // Saved at once, because the calls below may change errno.
    int error = errno;
    if (error == EINPROGRESS) {
      Table &table = TheTable();
      std::lock_guard guard(table.lock);
      // Lets Handle read the next EPOLLOUT as the outcome of the connect. The caller gets
      // WSAEWOULDBLOCK meanwhile, and a window that asked for FD_CONNECT gets the result.
      socket->connecting = true;
      UpdateInterest(s, *socket);
    }
    return Fail(MapErrno(error));
  }
  // Blocking: connect without blocking, then wait with a limit.
  int flags = fcntl(socket->fd, F_GETFL);
  // poll can limit the wait only if the connect itself returns immediately.
  fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(socket->fd, address, socklen_t(length));
  int error = result == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    // A send timeout of 5000 waits 5 seconds; without one the limit is 21 seconds.
    if (!WaitFd(socket->fd, POLLOUT, socket->sendTimeout ? socket->sendTimeout : 21000))
      error = ETIMEDOUT;
    else
      error = SocketError(socket->fd);
  }
  // Restored on success and failure alike, so the socket stays blocking for its owner.
  fcntl(socket->fd, F_SETFL, flags);
  if (error) return Fail(MapErrno(error));
  return 0;
}

int bind(SOCKET s, const sockaddr *address, int length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!address) return Fail(WSAEFAULT);
  // Windows lets a listener reuse a port in TIME_WAIT without asking. A
  // datagram port has no such wait, and there the option would let a second
  // socket (another process) bind the same port and take its datagrams.
  if ((socket->type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) {
    int one = 1;
    ::setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  return ::bind(socket->fd, address, socklen_t(length)) == 0 ? 0 : FailErrno();
}

int listen(SOCKET s, int backlog) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (::listen(socket->fd, backlog) != 0) return FailErrno();
  // From now on Handle takes readability as a connection to accept.
  socket->listening = true;
  return 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *length) {
  auto socket = Find(s);
  if (!socket) {
    Fail(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  socklen_t len = length ? socklen_t(*length) : 0;
  int fd = ::accept4(socket->fd, address, length ? &len : nullptr, SOCK_CLOEXEC);
  // Saved before Enable, whose system calls may overwrite errno.
  int error = errno;
  // Armed again even after a failed accept; if another connection is waiting, the next FD_ACCEPT
  // follows.
  Enable(s, FD_ACCEPT);
  if (fd < 0) {
    Fail(MapErrno(error));
    return INVALID_SOCKET;
  }
  if (length) *length = int(len);
  // The new record starts out blocking and without a window, whatever the listener uses, so
  // notices need their own WSAAsyncSelect.
  auto accepted = std::make_shared<Socket>();
  accepted->fd = fd;
  accepted->type = SOCK_STREAM;
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  SOCKET result = table.next;
  table.next += 4;
  table.sockets[result] = std::move(accepted);
  return result;
}

int send(SOCKET s, const char *buffer, int length, int flags) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and could end the
    // process; now it returns EPIPE. Fewer bytes than asked may be sent, and the caller must
    // handle the rest.
    ssize_t n = ::send(socket->fd, buffer, size_t(length), flags | MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN && !socket->nonBlocking) {
      if (socket->sendTimeout) return Fail(WSAETIMEDOUT);
      continue;
    }
    // The buffer is full, so FD_WRITE is armed to tell the window when there is room.
    if (error == EAGAIN) Enable(s, FD_WRITE);
    return Fail(MapErrno(error));
  }
}

int recv(SOCKET s, char *buffer, int length, int flags) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  for (;;) {
    ssize_t n = ::recv(socket->fd, buffer, size_t(length), flags);
    // Kept because Enable may change errno before it is examined.
    int error = errno;
    // Reading re-enables the read notice: more data gives another one.
    Enable(s, FD_READ);
    if (n >= 0) return int(n);
    if (error == EINTR) continue;
    // On a blocking socket EAGAIN means that the receive timeout has run out.
    if (error == EAGAIN && !socket->nonBlocking) return Fail(WSAETIMEDOUT);
    return Fail(MapErrno(error));
  }
}

int sendto(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  ssize_t n = ::sendto(socket->fd, buffer, size_t(length), flags | MSG_NOSIGNAL, to, socklen_t(toLength));
  if (n >= 0) return int(n);
  int error = errno;
  if (error == EAGAIN && socket->nonBlocking) Enable(s, FD_WRITE);
  // EAGAIN on a blocking socket is an expired send timeout and becomes WSAETIMEDOUT; on a
  // non-blocking one it becomes WSAEWOULDBLOCK.
  return Fail(MapErrno(error == EAGAIN && !socket->nonBlocking ? ETIMEDOUT : error));
}

int recvfrom(SOCKET s, char *buffer, int length, int flags, sockaddr *from, int *fromLength) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  // In and out value: the room for the address on entry, its real length afterwards. The caller's
  // variable is written only on success.
  socklen_t len = fromLength ? socklen_t(*fromLength) : 0;
  ssize_t n = ::recvfrom(socket->fd, buffer, size_t(length), flags, from, fromLength ? &len : nullptr);
  int error = errno;
  Enable(s, FD_READ);
  if (n < 0) return Fail(MapErrno(error == EAGAIN && !socket->nonBlocking ? ETIMEDOUT : error));
  if (fromLength) *fromLength = int(len);
  return int(n);
}

int shutdown(SOCKET s, int how) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  // Any value other than SD_RECEIVE and SD_SEND shuts down both directions.
  int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(socket->fd, mode) == 0 ? 0 : FailErrno();
}

int ioctlsocket(SOCKET s, long command, unsigned long *argument) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!argument) return Fail(WSAEFAULT);
  if (command == long(FIONREAD)) {
    // The system writes an int, while the caller's unsigned long may be wider, so the count goes
    // through a local of the right size.
    int count = 0;
    if (ioctl(socket->fd, FIONREAD, &count) != 0) return FailErrno();
    *argument = static_cast<unsigned long>(count);
    return 0;
  }
  if (command == long(FIONBIO)) {
    bool on = *argument != 0;
    {
      // An asynchronously selected socket can't be made blocking again.
      Table &table = TheTable();
      std::lock_guard guard(table.lock);
      // The mask must first be cleared by a WSAAsyncSelect call with mask 0.
      if (!on && socket->mask) return Fail(WSAEINVAL);
    }
    int flags = fcntl(socket->fd, F_GETFL);
    fcntl(socket->fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    // Must follow the descriptor's flag, since the send and receive calls interpret EAGAIN by it.
    socket->nonBlocking = on;
    return 0;
  }
  return Fail(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!value || length < 0) return Fail(WSAEFAULT);
  if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
    if (length < int(sizeof(DWORD))) return Fail(WSAEFAULT);
    // Winsock passes these timeouts as milliseconds in a DWORD, while POSIX wants a timeval: 2500
    // becomes 2 seconds and 500000 microseconds. The milliseconds are also kept in the record for
    // getsockopt and for the wait in connect. The copy avoids any demand on the alignment of
    // value.
    DWORD ms;
    std::memcpy(&ms, value, sizeof ms);
    timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
    if (::setsockopt(socket->fd, level, name, &tv, sizeof tv) != 0) return FailErrno();
    (name == SO_RCVTIMEO ? socket->receiveTimeout : socket->sendTimeout) = ms;
    return 0;
  }
  return ::setsockopt(socket->fd, level, name, value, socklen_t(length)) == 0 ? 0 : FailErrno();
}

int getsockopt(SOCKET s, int level, int name, char *value, int *length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!value || !length || *length < 0) return Fail(WSAEFAULT);
  if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
    if (*length < int(sizeof(DWORD))) return Fail(WSAEFAULT);
    // Taken from the record, so the caller gets back exactly the number it set.
    DWORD ms = name == SO_RCVTIMEO ? socket->receiveTimeout : socket->sendTimeout;
    std::memcpy(value, &ms, sizeof ms);
    *length = sizeof ms;
    return 0;
  }
  if (level == SOL_SOCKET && name == SO_ERROR) {
    if (*length < int(sizeof(int))) return Fail(WSAEFAULT);
    // Translated, so the caller sees a WSA code. The query also clears the pending error.
    int error = MapErrno(SocketError(socket->fd));
    std::memcpy(value, &error, sizeof error);
    *length = sizeof error;
    return 0;
  }
  socklen_t len = socklen_t(*length);
  if (::getsockopt(socket->fd, level, name, value, &len) != 0) return FailErrno();
  *length = int(len);
  return 0;
}

int getsockname(SOCKET s, sockaddr *address, int *length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!address || !length) return Fail(WSAEFAULT);
  // The length is the buffer size on entry and the address length on return.
  socklen_t len = socklen_t(*length);
  if (::getsockname(socket->fd, address, &len) != 0) return FailErrno();
  *length = int(len);
  return 0;
}

int getpeername(SOCKET s, sockaddr *address, int *length) {
  auto socket = Find(s);
  if (!socket) return Fail(WSAENOTSOCK);
  if (!address || !length) return Fail(WSAEFAULT);
  socklen_t len = socklen_t(*length);
  if (::getpeername(socket->fd, address, &len) != 0) return FailErrno();
  *length = int(len);
  return 0;
}

int select(int, WSAFDSET *read, WSAFDSET *write, WSAFDSET *except, const timeval *timeout) {
  // Runs parallel to the poll list and remembers which set and handle each item came from, since
  // the sets are emptied before the results are written.
  struct Entry {
    WSAFDSET *set;
    SOCKET s;
  };
  std::vector<pollfd> polls;
  std::vector<Entry> entries;
  for (WSAFDSET *set : {read, write, except}) {
    if (!set) continue;
    // The count comes from the caller, so it is capped at the array size.
    for (unsigned i = 0; i < set->fd_count && i < kWsaSetSize; ++i) {
      auto socket = Find(set->fd_array[i]);
      if (!socket) return Fail(WSAENOTSOCK);
      short events = set == read ? POLLIN : set == write ? POLLOUT : POLLPRI;
      polls.push_back(pollfd{socket->fd, events, 0});
      entries.push_back(Entry{set, set->fd_array[i]});
    }
  }
  // With no sockets at all the call fails instead of serving as a sleep.
  if (polls.empty()) return Fail(WSAEINVAL);
  // 1 second and 500000 microseconds give 1500; less than a millisecond becomes 0 and returns at
  // once. No timeout means waiting without limit.
  int ms = timeout ? int(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) : -1;
  int r;
  do {
    r = poll(polls.data(), polls.size(), ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return FailErrno();
  // Emptied only after poll succeeded, so a failure leaves the caller's sets unchanged. After a
  // timeout they are all empty and the result is 0.
  for (WSAFDSET *set : {read, write, except})
    if (set) set->fd_count = 0;
  int ready = 0;
  for (size_t i = 0; i < polls.size(); ++i) {
    short want = polls[i].events;
    short got = polls[i].revents;
    // An error or hang-up also counts as ready for reading and writing, because such a call would
    // return at once. The except set reacts only to POLLPRI.
    bool hit = (got & want) || (want != POLLPRI && (got & (POLLERR | POLLHUP)));
    if (!hit) continue;
    WSAFDSET *set = entries[i].set;
    set->fd_array[set->fd_count++] = entries[i].s;
    // A socket ready in two sets counts twice.
    ++ready;
  }
  return ready;
}

hostent *gethostbyname(const char *name) {
  if (!name) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  std::string_view text(name);
  // Names under this reserved ending never resolve, so they fail without a lookup.
  if (text.size() >= 8 && text.substr(text.size() - 8) == ".invalid") {
    Fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  in_addr numeric{};
  // A dotted address needs no resolver.
  if (inet_pton(AF_INET, name, &numeric) == 1) return FillHost({numeric}, name);
  addrinfo hints{};
  // Only IPv4 results are requested, which makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int r = getaddrinfo(name, nullptr, &hints, &found);
  if (r != 0 || !found) {
    Fail(r == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND);
    return nullptr;
  }
  std::vector<in_addr> addresses;
  for (addrinfo *a = found; a; a = a->ai_next)
    addresses.push_back(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr);
  // The addresses were copied out first, since this frees the whole result list.
  freeaddrinfo(found);
  return FillHost(addresses, name);
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long mask) {
  Table &table = TheTable();
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard guard(table.lock);
    auto it = table.sockets.find(s);
    if (it == table.sockets.end()) return Fail(WSAENOTSOCK);
    socket = it->second;
    if (mask && !IsWindow(window)) return Fail(WSAEINVAL);
    // Needs the table lock held here, and must precede UpdateInterest, which uses the epoll
    // descriptor.
    if (!StartMonitor()) return Fail(WSAENOBUFS);
    // A mask of 0 cancels the notices: with no window, UpdateInterest takes the socket out of
    // epoll.
    socket->window = mask ? window : nullptr;
    socket->message = message;
    socket->mask = mask;
    // Arming (again) re-enables every event: what is true now is posted.
    socket->enabled = mask;
    socket->closePosted = false;
    UpdateInterest(s, *socket);
  }
  if (mask) {
    int flags = fcntl(socket->fd, F_GETFL);
    fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK);
    // Asynchronous selection makes the socket non-blocking. Cancelling it later doesn't undo this;
    // that takes ioctlsocket with FIONBIO.
    socket->nonBlocking = true;
  }
  return 0;
}

}  // namespace ws

#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Makes `listener` listen on a free loopback port, with room for `backlog`
// connections that nobody has taken yet; gives its port, or 0.
inline int listen_on_loopback(int listener, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
    return 0;
  }
  return ntohs(address.sin_port);
}

// A service on loopback that takes every connection and never answers,
// until it is closed: then every waiting request fails at once. The kernel
// completes the connections of the backlog on its own, so requests go out
// and their answers never come; nothing is ever accepted.
class StalledService {
 public:
  StalledService() : listener_(socket(AF_INET, SOCK_STREAM, 0)), port_(listen_on_loopback(listener_, 16)) {}
  ~StalledService() { close(); }
  StalledService(const StalledService&) = delete;
  StalledService& operator=(const StalledService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void close() {
    if (listener_ < 0) return;
    ::close(listener_);  // resets the connections that wait in the backlog
    listener_ = -1;
  }

 private:
  int listener_;
  int port_;
};

}  // namespace testing_support

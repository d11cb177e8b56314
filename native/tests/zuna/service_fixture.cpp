#include "service_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zuna_test {

std::string refused_base_url() {
  // A port that was just free: the service bound it and let it go again.
  fake_zuna::FakeZuna closed;
  EXPECT_TRUE(closed.start());
  const std::string url = closed.base_url();
  closed.stop();
  return url;
}

namespace {

// A socket listening on a free loopback port, with room for `backlog`
// connections that nobody has taken yet; gives its port, or 0.
int listen_on_loopback(int listener, int backlog) {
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

}  // namespace

// The kernel completes the connections of the backlog on its own, so the
// requests go out and their answers never come; nothing is ever accepted.
StalledService::StalledService() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  port_ = listen_on_loopback(listener_, 16);
}

void StalledService::close() {
  if (listener_ < 0) return;
  ::close(listener_);  // resets the connections that wait in the backlog
  listener_ = -1;
}

RawHeadCapture::RawHeadCapture() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  port_ = listen_on_loopback(listener_, 1);
  if (port_ == 0) return;
  server_ = std::thread([this] {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (head_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head_.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(connection, reply.data(), reply.size(), 0);
    close(connection);
  });
}

RawHeadCapture::~RawHeadCapture() {
  if (server_.joinable()) {
    shutdown(listener_, SHUT_RDWR);
    server_.join();
  }
  close(listener_);
}

std::string RawHeadCapture::head() {
  if (server_.joinable()) server_.join();
  return head_;
}

}  // namespace zuna_test

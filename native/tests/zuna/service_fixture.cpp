/*
 * Provides two loopback helpers for the client tests: a base URL on a port that the fake service
 * bound and then released, and a one-shot raw server that records the bytes of a single request
 * head. The raw server's thread starts in the constructor. It accepts one connection, reads until
 * the blank line that ends the head, answers 204 and closes. Both head() and the destructor join
 * that thread, so the recorded text is complete before it is read.
 */
#include "service_fixture.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback.hpp"

namespace zuna_test {

std::string refused_base_url() {
  // A port that was just free: the service bound it and let it go again.
  fake_zuna::FakeZuna closed;
  EXPECT_TRUE(closed.start());
  const std::string url = closed.base_url();
  closed.stop();
  return url;
}

RawHeadCapture::RawHeadCapture() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // A backlog of one is enough, because only one connection is ever accepted. A returned port of 0
  // means listening failed.
  port_ = testing_support::listen_on_loopback(listener_, 1);
  // Without a port no thread starts, so head() returns an empty string at once.
  if (port_ == 0) return;
  server_ = std::thread([this] {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // Reading stops at the end of the head. Any body is left unread, and a closed or failed
    // connection ends the loop early.
    while (head_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head_.append(buffer, static_cast<std::size_t>(n));
    }
    // Connection: close stops the client from reusing this connection, which would never be read
    // again.
    const std::string reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(connection, reply.data(), reply.size(), 0);
    close(connection);
  });
}

RawHeadCapture::~RawHeadCapture() {
  if (server_.joinable()) {
    // When no request ever came, the thread is still blocked in accept. Shutting the listener down
    // makes accept fail, so the join can return.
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

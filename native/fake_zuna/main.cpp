// zuna-fake-service ADDRESS PORT: the local Zuna service for the run command
// and end-to-end tests. Serves on a loopback address only, until SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <string>

#include "fake_zuna/fake_zuna.hpp"

namespace {

std::optional<int> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zuna-fake-service ADDRESS PORT\n");
    return 2;
  }
  const std::string address = argv[1];
  const auto port = parse_port(argv[2]);
  if (!fake_zuna::is_loopback_address(address)) {
    std::fprintf(stderr, "zuna-fake-service: refusing %s: only loopback addresses are served\n", address.c_str());
    return 2;
  }
  if (!port) {
    std::fprintf(stderr, "zuna-fake-service: not a port: %s\n", argv[2]);
    return 2;
  }

  // Block the stop signals before any thread starts so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  fake_zuna::FakeZuna service;
  if (!service.start(address, *port)) {
    std::fprintf(stderr, "zuna-fake-service: cannot listen on %s port %d\n", address.c_str(), *port);
    return 1;
  }
  std::printf("zuna-fake-service listening on %s\n", service.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  service.stop();
  return 0;
}

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake_zuna/fake_zuna.hpp"
#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"

namespace zuna_test {

// A fresh local Zuna service on a free loopback port for each test.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  fake_zuna::FakeZuna service;
};

// The local service plus a credential store in memory.
class StoreTest : public ServiceTest {
 protected:
  // Stores the service's base URL and a token minted for the demo account.
  void sign_in_directly() {
    ASSERT_TRUE(cache.save_base_url(service.base_url()).ok());
    ASSERT_TRUE(cache.save_token(service.mint_token_for_demo()).ok());
  }

  keychain::MemoryBackend backend;
  keychain::Cache cache{backend};
};

// A loopback base URL on which nothing listens.
std::string refused_base_url();

// Answers one request on loopback with 204 and keeps its head byte for
// byte, for what a parsing server would smooth over (empty header values).
class RawHeadCapture {
 public:
  RawHeadCapture();
  ~RawHeadCapture();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request head as received; waits for the request.
  std::string head();

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string head_;
  std::thread server_;
};

}  // namespace zuna_test

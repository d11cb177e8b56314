// A 50-page project list of 100 projects a page from the local Zuna service:
// the whole bearer call, the bare transfers of the same pages, and reading
// one page, so that the client's own cost per page shows beside the wire.
#include <benchmark/benchmark.h>

#include "fake_zuna/fake_zuna.hpp"
#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"
#include "shell/json/record.hpp"
#include "zuna/bearer_calls.hpp"
#include "zuna/http_client.hpp"

namespace {

using shell::runtime::block_on;

constexpr unsigned kPages = 50;
constexpr unsigned kPerPage = 100;

struct Service {
  fake_zuna::FakeZuna zuna;
  keychain::MemoryBackend backend;
  keychain::Cache cache{backend};
  std::string token;

  Service() {
    zuna.start();
    zuna.set_projects({});
    zuna.set_page_size(kPerPage);
    zuna.add_generated_projects(kPages * kPerPage);
    token = zuna.mint_token_for_demo();
    cache.save_base_url(zuna.base_url());
    cache.save_token(token);
  }
};

Service& service() {
  static Service instance;
  return instance;
}

void count_pages(benchmark::State& state) {
  state.counters["pages"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages));
  state.counters["time_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole call as the command makes it: credentials, one client, 50 GETs,
// status handling and reading every page.
void BM_FetchAllPages(benchmark::State& state) {
  Service& s = service();
  for (auto _ : state) {
    auto projects = block_on(zuna::fetch_all_pages<zuna::Project>("/api/projects", {{"sort", "name:asc"}}, s.cache));
    if (!projects.ok() || projects.value().size() != kPages * kPerPage) state.SkipWithError("wrong list");
    benchmark::DoNotOptimize(projects);
  }
  count_pages(state);
}
BENCHMARK(BM_FetchAllPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 50 requests through the same client, bodies left unread.
void BM_TransfersOnly(benchmark::State& state) {
  Service& s = service();
  for (auto _ : state) {
    auto client = zuna::http();
    for (unsigned page = 1; page <= kPages; ++page) {
      auto response = block_on(client->send({.url = s.zuna.base_url() + "/api/projects",
                                    .headers = {{"Authorization", "Bearer " + s.token}, {"Accept", "application/json"}},
                                    .query = {{"sort", "name:asc"}, {"page", std::to_string(page)}}}));
      if (!response.ok() || response.value().status != 200) state.SkipWithError("transfer failed");
      benchmark::DoNotOptimize(response);
    }
  }
  count_pages(state);
}
BENCHMARK(BM_TransfersOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading one page of 100 projects from its text.
void BM_ReadOnePage(benchmark::State& state) {
  Service& s = service();
  auto response = block_on(zuna::http()->send({.url = s.zuna.base_url() + "/api/projects",
                                      .headers = {{"Authorization", "Bearer " + s.token}},
                                      .query = {{"page", "1"}}}));
  const std::string body = response.ok() ? response.value().body.value_or("") : "";
  for (auto _ : state) {
    auto page = shell::json::read_text<zuna::ApiPage<zuna::Project>>(body);
    if (!page.ok()) state.SkipWithError("unreadable page");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

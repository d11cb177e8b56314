// Reading and writing the service's list pages: the cost of the record
// mapping on a full page, and how quickly hostile text is refused.

#include <string>

#include <benchmark/benchmark.h>

#include "shell/json/record.hpp"
#include "zuna/records.hpp"

namespace {

std::string entry_page(int entries) {
  std::string text = "{\"data\":[";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":"e)" + std::to_string(i) +
            R"(","company_id":"c1","project_id":"p1","user_id":"u1","date":"2026-12-16",)"
            R"("hours":1.25,"start_time":"09:00","end_time":"10:15","description":"Werk",)"
            R"("billable":true,"created_at":"2026-12-16T09:00:00Z","tags":[{"id":1}]})";
  }
  return text + "],\"meta\":{\"current_page\":1,\"last_page\":1}}";
}

void BM_ReadEntryPage(benchmark::State& state) {
  const std::string text = entry_page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto page = shell::json::read_text<zuna::ApiPage<zuna::TimeEntry>>(text);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadEntryPage)->Arg(1)->Arg(100)->Arg(1000);

void BM_WriteEntries(benchmark::State& state) {
  const auto page =
      shell::json::read_text<zuna::ApiPage<zuna::TimeEntry>>(entry_page(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string text = shell::json::write_text(page.value().data);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteEntries)->Arg(100)->Arg(1000);

// Deep nesting under an unknown key is refused at the nesting limit, so the
// cost does not grow with the rest of the text.
void BM_RefuseDeepNesting(benchmark::State& state) {
  const std::string text = "{\"x\":" + std::string(static_cast<std::size_t>(state.range(0)), '[');
  for (auto _ : state) {
    auto page = shell::json::read_text<zuna::ApiPage<zuna::TimeEntry>>(text);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_RefuseDeepNesting)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();

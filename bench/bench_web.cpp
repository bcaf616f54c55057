// The tablet's web data: reading a full "/tablet.txt" (100 players, 50 deliveries) against one pass
// that only finds its lines and fields, and a page's snapshot read against a bare copy of the
// shared reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/tablet/web_data.h"

namespace {

using namespace vorlan;

std::string TabletText() {
    std::string text = "O\t100\nN\tVorlan NL\n";
    for (int i = 0; i < 100; ++i) {
        text += "P\t" + std::to_string(i + 1) + "\tSpeler " + std::to_string(i) +
                "\t1\t-34012.5\t-9876.3\t0.2500\t22.50\t1\thout\tHout\tbouw\tBouwmarkt\tams\tAmsterdam\thaven"
                "\tHaven\trot\tRotterdam\t12500\t80\t1\t35\t0\tKLM\tff8800\n";
    }
    for (int i = 0; i < 50; ++i)
        text += "L\t1700000000123\tBram\tafgeleverd\tStaal\tBerlijn\tParijs\t-2500\t1050\t0.125\n";
    return text;
}

void BM_TabletTextFieldsOnly(benchmark::State& st) {
    const std::string text = TabletText();
    for (auto _ : st) {
        size_t separators = 0;
        for (const char *p = text.data(), *end = p + text.size();
             (p = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)))) != nullptr; ++p)
            ++separators;
        benchmark::DoNotOptimize(separators);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TabletTextFieldsOnly);

void BM_ParseWebStand(benchmark::State& st) {
    const std::string text = TabletText();
    for (auto _ : st) {
        WebStand stand = ParseWebStand(text);
        benchmark::DoNotOptimize(stand.players.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseWebStand);

void BM_SharedReferenceCopy(benchmark::State& st) {
    const auto stand = std::make_shared<const WebStand>(ParseWebStand(TabletText()));
    for (auto _ : st) {
        std::shared_ptr<const WebStand> copy = stand;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SharedReferenceCopy);

// What a page pays per frame for its snapshot (no worker running: nothing contends for the lock).
void BM_WebDataSnapshot(benchmark::State& st) {
    WebData data;
    // One round of the worker on the calling thread publishes a real record.
    const std::string text = TabletText();
    data.SetTacho(true);
    WebPollerSetup setup;
    setup.fetch = [&](std::string_view path, std::string& body) {
        body = path == "/tablet.txt" ? text : "";
        return true;
    };
    setup.now_ms = [] { return uint64_t{0}; };
    setup.sleep = [&](uint32_t) { data.SetStopFlag(); };
    data.WebPoller(setup);
    if (!data.Stand() || data.Stand()->players.size() != 100) st.SkipWithError("no record published");
    for (auto _ : st) {
        std::shared_ptr<const WebStand> stand = data.Stand();
        benchmark::DoNotOptimize(stand.get());
    }
}
BENCHMARK(BM_WebDataSnapshot);

}  // namespace

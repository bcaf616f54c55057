// The jobs page with 20,000 offers drawn with Dear ImGui and no renderer: the list worked out only
// when its inputs change (rows through the list clipper), against the same page working out the
// filter and the sort every frame, and against the plainest page, which also lays out every row.
// And reading an economy of 20,000 companies with 200 offers each
// (the most that is trusted) from a fake economy in this process's memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/tablet/jobs_logic.h"
#include "core/tablet/jobs_page.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/web_data.h"
#include "imgui.h"
#include "tests/core_tablet/jobs_fake_economy.h"

namespace {

using namespace vorlan;

const char* Same(const char* text) { return text; }
bool IsBankTester(std::string_view name) { return name == "Bank Tester"; }

// `companies` companies in 250 cities, each with `offers` offers of 40 cargos to other companies.
void BuildEconomy(test::FakeEconomy& game, int companies, int offers) {
    game.batch = true;
    std::vector<uintptr_t> cargos;
    for (int i = 0; i < 40; ++i)
        cargos.push_back(game.AddCargo("cargo" + std::to_string(i), "lading " + std::to_string(i), i % 7 == 0));
    std::vector<std::string> ids;
    for (int c = 0; c < companies; ++c) {
        std::string company = "firma" + std::to_string(c), city = "stad" + std::to_string(c % 250);
        game.AddCompany(company, city, "Firma " + std::to_string(c), "Stad " + std::to_string(c % 250));
        ids.push_back(company + "." + city);
    }
    game.Commit();
    // Offers are shared between companies, as the reader never asks whose an offer is.
    std::vector<uintptr_t> pool;
    for (int k = 0; k < 1000; ++k)
        pool.push_back(game.NewOffer(cargos[static_cast<size_t>(k % 40)],
                                     ids[static_cast<size_t>(k * 7919 % companies)],
                                     static_cast<uint16_t>(50 + k * 37 % 2400), 500 + k * 7717 % 40000));
    for (int c = 0; c < companies; ++c) {
        std::vector<uintptr_t> list;
        for (int k = 0; k < offers; ++k) list.push_back(pool[static_cast<size_t>((c * 31 + k) % 1000)]);
        game.SetOffers(static_cast<size_t>(c), std::move(list));
    }
}

class PageHost {
public:
    PageHost() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920, 1080);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        BuildEconomy(game, 100, 200);
        FetchJobs(page.jobs, game, Same);
        page.jobs.first_job_done = true;
        page.jobs.sort = 1;
    }
    ~PageHost() { ImGui::DestroyContext(); }
    void Frame(JobsPageWork work) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        // The tablet's own window at 1920 x 1080 (the page gets a little less inside it).
        const TabletRect r = DefaultTabletRect(1920, 1080);
        ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
        ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
        ImGui::Begin("Jobs");
        DrawJobsPage(page, game, stand, IsBankTester, Same, work);
        ImGui::End();
        ImGui::Render();
    }

    test::FakeEconomy game;
    JobsPageState page;
    WebStand stand;
};

void JobsPage(benchmark::State& state, JobsPageWork work) {
    PageHost host;
    for (int i = 0; i < 3; ++i) host.Frame(work);
    for (auto _ : state) host.Frame(work);
    state.counters["offers"] = static_cast<double>(host.page.jobs.offers.size());
    state.counters["recomputed"] = static_cast<double>(host.page.cache.recomputed());
    const TabletRect r = DefaultTabletRect(1920, 1080);
    state.counters["window_w"] = r.w;
    state.counters["window_h"] = r.h;
}

void BM_JobsPage_ListOnChange(benchmark::State& state) { JobsPage(state, JobsPageWork::OnChange); }
void BM_JobsPage_Baseline_ListEveryFrame(benchmark::State& state) { JobsPage(state, JobsPageWork::ListEveryFrame); }
// The plainest page: the list and every one of its rows every frame.
void BM_JobsPage_Baseline_EverythingEveryFrame(benchmark::State& state) {
    JobsPage(state, JobsPageWork::EverythingEveryFrame);
}
BENCHMARK(BM_JobsPage_ListOnChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JobsPage_Baseline_ListEveryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JobsPage_Baseline_EverythingEveryFrame)->Unit(benchmark::kMicrosecond);

void BM_FetchJobs_20000x200(benchmark::State& state) {
    test::FakeEconomy game;
    BuildEconomy(game, static_cast<int>(kMaxJobCompanies), static_cast<int>(kMaxJobOffersPerCompany));
    JobsState jobs;
    for (auto _ : state) {
        FetchJobs(jobs, game, Same);
        benchmark::DoNotOptimize(jobs.offers.data());
    }
    state.counters["offers"] = static_cast<double>(jobs.offers.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(jobs.offers.size()));
}
BENCHMARK(BM_FetchJobs_20000x200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

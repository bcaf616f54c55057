// The jobs app's page and its per-frame step, between the tablet's files and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tablet/jobs_logic.h"
#include "core/tablet/web_data.h"

namespace vorlan {

// A row's texts, made the first time the row is drawn after the list changed.
struct JobRowText {
    bool made = false;
    std::string cargo;
    std::string km;
    std::string money;
};

// The page's own state beside the logic's: the search field's buffer, the list's cache and the
// texts of its rows.
struct JobsPageState {
    JobsState jobs;
    VisibleOffersCache cache;
    std::vector<JobRowText> row_texts;
    uint64_t texts_of = 0;  // the cache's recomputation the texts belong to
    char search[kJobsSearchBytes] = {};
};

// How much of the page is worked out again every frame; the page uses the first, the benchmark
// measures it against the others.
enum class JobsPageWork : uint8_t {
    OnChange,              // the list when its inputs change, the rows in view through the list clipper
    ListEveryFrame,        // filter and sort every frame, the rows in view
    EverythingEveryFrame,  // filter and sort every frame, and every row laid out
};

// Whether a name of the server's player list is the player's own.
using IsOwnName = bool (*)(std::string_view listed);

// Draws the page into the current window.
void DrawJobsPage(JobsPageState& page, JobsGame& game, const WebStand& stand, IsOwnName is_me, Translator tr,
                  JobsPageWork work = JobsPageWork::OnChange);

// The game's side of the running core (signatures, guarded calls); tests hand the page a fake.
JobsGame& GameJobs();

}  // namespace vorlan

// A game economy laid out in the test's own memory at the offsets the jobs app reads, with routines
// that behave like the game's (accepting gives the player the job and a trailer, the cheat job adds
// an offer) and fault on demand. Unreadable pages and texts that run into them are at hand.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/memory.h"
#include "core/tablet/jobs_logic.h"

namespace vorlan::test {

class FakeEconomy : public JobsGame {
public:
    FakeEconomy() {
        namespace L = jobs_layout;
        size_t page = mem::PageSize();
        guard_ = static_cast<uint8_t*>(mem::Alloc(2 * page, mem::Prot::ReadWrite));
        mem::Protect(guard_ + page, page, mem::Prot::None, nullptr);
        economy = New(512);
        player = New(L::kPlayerSize);
        Put<uintptr_t>(economy + L::kEconomyPlayer, player);
        Put<uint8_t>(player + L::kPlayerFlags, L::kPlayerFirstJobDone);
        control = New(L::kControlActor + 8);
        actor = New(L::kActorTrailer + 8);
        Put<uintptr_t>(control + L::kControlActor, actor);
        economy_global = economy;
        control_global = control;
    }
    ~FakeEconomy() override { mem::Free(guard_, 2 * mem::PageSize()); }
    FakeEconomy(const FakeEconomy&) = delete;
    FakeEconomy& operator=(const FakeEconomy&) = delete;

    // ---- Memory ----
    uintptr_t New(size_t n) {
        blocks_.push_back(std::make_unique<uint8_t[]>(n));
        std::memset(blocks_.back().get(), 0, n);
        return reinterpret_cast<uintptr_t>(blocks_.back().get());
    }
    template <class T>
    static void Put(uintptr_t at, T value) {
        std::memcpy(reinterpret_cast<void*>(at), &value, sizeof(T));
    }
    template <class T>
    static T Get(uintptr_t at) {
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof(T));
        return value;
    }
    // At least a name's length: the reader takes a text's bytes in one read up to that length (or
    // the page's end), past its terminator, as the game's memory allows.
    uintptr_t Text(const std::string& text) {
        uintptr_t at = New(std::max(text.size() + 1, jobs_layout::kNameBytes));
        std::memcpy(reinterpret_cast<void*>(at), text.c_str(), text.size() + 1);
        return at;
    }
    // An address nothing can be read from.
    uintptr_t Unreadable() const { return reinterpret_cast<uintptr_t>(guard_ + mem::PageSize()); }
    // `bytes` without a terminator, ending right where the unreadable page begins.
    uintptr_t TextIntoUnreadable(const std::string& bytes) {
        uintptr_t at = Unreadable() - bytes.size();
        std::memcpy(reinterpret_cast<void*>(at), bytes.data(), bytes.size());
        return at;
    }
    static uint64_t Token(const std::string& text) {
        uint64_t t = 0;
        TextToToken(text, &t);
        return t;
    }

    // ---- The economy ----
    uintptr_t AddCompany(const std::string& company, const std::string& city, const std::string& name,
                         const std::string& city_name, bool on_map = true) {
        namespace L = jobs_layout;
        uintptr_t c = New(L::kCompanySize);
        Put<uint64_t>(c + L::kCompanyToken, Token(company));
        Put<uint64_t>(c + L::kCompanyCityToken, Token(city));
        Put<uintptr_t>(c + L::kCompanyParking, on_map ? New(16) : 0);
        if (!name.empty()) Put<uintptr_t>(c + L::kCompanyName, Text(name));
        if (!city_name.empty()) Put<uintptr_t>(c + L::kCompanyCityName, Text(city_name));
        companies.push_back(c);
        offer_lists.emplace_back();
        if (!batch) Commit();
        return c;
    }
    uintptr_t AddCargo(const std::string& id, const std::string& name, bool adr = false) {
        namespace L = jobs_layout;
        uintptr_t g = New(L::kCargoSize);
        Put<uint64_t>(g + L::kCargoToken, Token(id));
        if (!name.empty()) Put<uintptr_t>(g + L::kCargoName, Text(name));
        Put<uint32_t>(g + L::kCargoAdr, adr ? 1u : 0u);
        return g;
    }
    uintptr_t NewOffer(uintptr_t cargo, const std::string& destination, uint16_t km, int64_t reward) {
        namespace L = jobs_layout;
        uintptr_t o = New(L::kOfferSize);
        std::memcpy(reinterpret_cast<void*>(o + L::kOfferDestination), destination.data(),
                    std::min(destination.size(), L::kOfferDestinationBytes));
        Put<uint16_t>(o + L::kOfferDistance, km);
        Put<uintptr_t>(o + L::kOfferCargo, cargo);
        Put<int64_t>(o + 0, reward);  // where the fake's reward routine finds it
        return o;
    }
    uintptr_t AddOffer(uintptr_t company, uintptr_t cargo, const std::string& destination, uint16_t km,
                       int64_t reward) {
        uintptr_t o = NewOffer(cargo, destination, km, reward);
        Attach(company, o);
        return o;
    }
    void Attach(uintptr_t company, uintptr_t offer) {
        for (size_t i = 0; i < companies.size(); ++i)
            if (companies[i] == company) {
                offer_lists[i].push_back(offer);
                CommitOffers(i);
            }
    }
    // The whole offer list at once (the benchmark's large economies).
    void SetOffers(size_t company_index, std::vector<uintptr_t> offers) {
        offer_lists[company_index] = std::move(offers);
        CommitOffers(company_index);
    }
    void RemoveOffers(uintptr_t company) {
        for (size_t i = 0; i < companies.size(); ++i)
            if (companies[i] == company) {
                offer_lists[i].clear();
                CommitOffers(i);
            }
    }
    void CommitOffers(size_t i) {
        namespace L = jobs_layout;
        offer_arrays_.push_back(std::vector<uintptr_t>(offer_lists[i]));
        Put<uintptr_t>(companies[i] + L::kCompanyOffers, reinterpret_cast<uintptr_t>(offer_arrays_.back().data()));
        Put<uint32_t>(companies[i] + L::kCompanyOfferCount, static_cast<uint32_t>(offer_lists[i].size()));
    }
    void Commit() {
        namespace L = jobs_layout;
        company_array_ = companies;
        Put<uintptr_t>(economy + L::kEconomyCompanies, reinterpret_cast<uintptr_t>(company_array_.data()));
        Put<uint32_t>(economy + L::kEconomyCompanyCount, static_cast<uint32_t>(company_array_.size()));
    }
    void SetCompanyCount(uint32_t n) { Put<uint32_t>(economy + jobs_layout::kEconomyCompanyCount, n); }
    void SetJob(int slot, uintptr_t job) { Put<uintptr_t>(player + jobs_layout::kPlayerJobs + 8 * slot, job); }
    void SetFirstJobDone(bool done) {
        Put<uint8_t>(player + jobs_layout::kPlayerFlags, done ? jobs_layout::kPlayerFirstJobDone : 0);
    }
    uintptr_t Job() const { return Get<uintptr_t>(player + jobs_layout::kPlayerJobs); }
    uintptr_t Trailer() const { return Get<uintptr_t>(actor + jobs_layout::kActorTrailer); }

    // ---- JobsGame ----
    bool Usable() override { return usable; }
    bool HasAccept() override { return has_accept; }
    bool HasRoute() override { return has_route; }
    bool HasCreate() override { return has_create; }
    bool HasNotify() override { return has_notify; }
    uintptr_t EconomyGlobal() override { return reinterpret_cast<uintptr_t>(&economy_global); }
    uintptr_t ControlGlobal() override { return reinterpret_cast<uintptr_t>(&control_global); }
    bool Reward(uintptr_t, uintptr_t offer, int64_t* reward) override {
        ++reward_calls;
        if (fault_reward) return false;
        *reward = Get<int64_t>(offer);
        return true;
    }
    bool Accept(uintptr_t, uintptr_t company, uintptr_t offer, int* answer) override {
        namespace L = jobs_layout;
        ++accept_calls;
        accepted = offer;
        if (fault_accept) return false;
        *answer = accept_answer;
        if (accept_answer == 1) {
            SetJob(0, offer);
            uintptr_t trailer = New(L::kTrailerCoupled + 8);
            Put<uintptr_t>(trailer + L::kTrailerSpot, spot_at_once ? Get<uintptr_t>(company + L::kCompanyParking) : 0);
            Put<uintptr_t>(actor + L::kActorTrailer, trailer);
            parking_of_taken = Get<uintptr_t>(company + L::kCompanyParking);
        }
        return true;
    }
    bool CheatJob(const CheatJobArgs& args) override {
        ++cheat_calls;
        cheat_words.assign(args.words, args.words + args.count);
        if (fault_create) return false;
        if (!cheat_makes || args.count != 5) return true;
        std::string source = args.words[3];
        for (size_t i = 0; i < companies.size(); ++i) {
            namespace L = jobs_layout;
            std::string id = TokenToText(Get<uint64_t>(companies[i] + L::kCompanyToken)) + "." +
                             TokenToText(Get<uint64_t>(companies[i] + L::kCompanyCityToken));
            if (id == source) AddOffer(companies[i], AddCargo(args.words[2], "gemaakt"), args.words[4], 999, 777);
        }
        return true;
    }
    bool PlanRoute(uintptr_t who) override {
        ++route_calls;
        if (fault_route) return false;
        Put<uint32_t>(who + jobs_layout::kPlayerRouteCounter,
                      Get<uint32_t>(who + jobs_layout::kPlayerRouteCounter) + 1);
        return true;
    }
    bool CargoNotification(uintptr_t) override {
        ++notify_calls;
        return !fault_notify;
    }
    JobsThreads Threads() override { return threads; }
    uint64_t NowMs() override { return now_ms; }
    void ReportFault(const char* what) override { faults.push_back(what); }

    // Routines called so far (taking refused early calls none of them).
    int Calls() const { return reward_calls + accept_calls + cheat_calls + route_calls + notify_calls; }

    uintptr_t economy = 0, player = 0, control = 0, actor = 0;
    uintptr_t economy_global = 0, control_global = 0;
    std::vector<uintptr_t> companies;
    std::vector<std::vector<uintptr_t>> offer_lists;
    bool usable = true, has_accept = true, has_route = true, has_create = true, has_notify = true;
    bool fault_reward = false, fault_accept = false, fault_create = false, fault_route = false, fault_notify = false;
    bool cheat_makes = true, spot_at_once = false;
    bool batch = false;  // AddCompany leaves Commit() to the caller
    int accept_answer = 1;
    int reward_calls = 0, accept_calls = 0, cheat_calls = 0, route_calls = 0, notify_calls = 0;
    uintptr_t accepted = 0, parking_of_taken = 0;
    std::vector<std::string> cheat_words;
    std::vector<std::string> faults;
    JobsThreads threads{true, 7, 7, "Euro Truck Simulator 2"};
    uint64_t now_ms = 1000;

private:
    uint8_t* guard_ = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<uintptr_t> company_array_;
    std::vector<std::vector<uintptr_t>> offer_arrays_;
};

}  // namespace vorlan::test

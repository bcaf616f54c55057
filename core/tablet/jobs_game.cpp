#include "core/tablet/jobs_game.h"

#include <cstring>

#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/tablet/jobs_page.h"
#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

// Step numbers of the guarded calls, so that a fault report names the call.
enum : uint32_t {
    kStepRewardInput = 7301,
    kStepReward,
    kStepAccept,
    kStepCheatJob,
    kStepRoute,
    kStepNotify,
};

using RewardInputFn = void(VORLAN_GAME_ABI*)(void*, uintptr_t);
using RewardFn = int64_t(VORLAN_GAME_ABI*)(const void*, uintptr_t);
using AcceptFn = uint8_t(VORLAN_GAME_ABI*)(uintptr_t, uintptr_t, uintptr_t, const char**, int);
using CheatJobFn = void(VORLAN_GAME_ABI*)(void*, const CheatJobArgs*);
using PlayerFn = void(VORLAN_GAME_ABI*)(uintptr_t);

template <class F>
F As(uintptr_t address) {
    F f;
    std::memcpy(&f, &address, sizeof f);
    return f;
}

class RealJobsGame : public JobsGame {
public:
    bool Usable() override { return Look(), usable_; }
    bool HasAccept() override { return Look(), accept_ != 0; }
    bool HasRoute() override { return Look(), route_ != 0; }
    bool HasCreate() override { return Look(), cheat_job_ != 0; }
    bool HasNotify() override { return Look(), notify_ != 0; }
    uintptr_t EconomyGlobal() override { return Look(), economy_global_; }
    uintptr_t ControlGlobal() override { return Look(), control_global_; }

    bool Reward(uintptr_t, uintptr_t offer, int64_t* reward) override {
        Look();
        *reward = 0;
        if (!reward_input_ || !reward_) return true;  // without the game's reward the list shows 0
        alignas(16) uint8_t input[kRewardInputBytes] = {};
        uintptr_t global = 0;
        SafeRead(reward_global_, &global);
        if (!GuardedCall(kStepRewardInput, As<RewardInputFn>(reward_input_), nullptr, static_cast<void*>(input), offer))
            return false;
        return GuardedCall(kStepReward, As<RewardFn>(reward_), reward, static_cast<const void*>(input), global);
    }
    bool Accept(uintptr_t economy, uintptr_t company, uintptr_t offer, int* answer) override {
        Look();
        uint8_t result = 0;
        const char* empty = empty_text_ ? reinterpret_cast<const char*>(empty_text_) : "";
        bool ok = GuardedCall(kStepAccept, As<AcceptFn>(accept_), &result, economy, offer, company, &empty, 0);
        *answer = result;
        return ok;
    }
    bool CheatJob(const CheatJobArgs& args) override {
        Look();
        return GuardedCall(kStepCheatJob, As<CheatJobFn>(cheat_job_), nullptr, static_cast<void*>(nullptr), &args);
    }
    bool PlanRoute(uintptr_t player) override {
        Look();
        return GuardedCall(kStepRoute, As<PlayerFn>(route_), nullptr, player);
    }
    bool CargoNotification(uintptr_t player) override {
        Look();
        return GuardedCall(kStepNotify, As<PlayerFn>(notify_), nullptr, player);
    }
    JobsThreads Threads() override { return GameWindowThreads(); }
    uint64_t NowMs() override { return platform::TickMs(); }
    void ReportFault(const char* what) override { vorlan::ReportFault("[jobs]", what); }

private:
    // The eight lookups, once, on the render thread (the only one that asks).
    void Look() {
        if (looked_) return;
        looked_ = true;
        bool cheat = LookupSignature(SigId::CheatJob);
        bool names = LookupSignature(SigId::UnitNames);
        usable_ = cheat && names && GameValue(SigId::CheatJob, 1) != 0;
        if (!usable_) {
            Log("[jobs] cheat job %d, zijn global %d, unit-namen %d - de jobs staan uit", cheat ? 1 : 0,
                GameValue(SigId::CheatJob, 1) ? 1 : 0, names ? 1 : 0);
            return;
        }
        cheat_job_ = GameValue(SigId::CheatJob, 0);
        economy_global_ = GameValue(SigId::CheatJob, 1);
        if (LookupSignature(SigId::RewardInput) && LookupSignature(SigId::Reward)) {
            reward_input_ = GameValue(SigId::RewardInput, 0);
            reward_global_ = GameValue(SigId::Reward, 0);
            reward_ = GameValue(SigId::Reward, 1);
        } else {
            Log("[jobs] beloning niet gevonden; de lijst toont geen beloning");
        }
        LookupSignature(SigId::AcceptJob);
        const uintptr_t ours = GameFunction(SigId::AcceptJob).match;
        if (LookupSignature(SigId::FreightMarket)) {
            empty_text_ = GameValue(SigId::FreightMarket, 1);
            notify_ = GameValue(SigId::FreightMarket, 2);
            const uintptr_t theirs = GameValue(SigId::FreightMarket, 0);
            if (GameFunction(SigId::AcceptJob).result == LookupResult::Found) {
                accept_ = theirs;
            } else if (ours) {
                std::string empty;
                ReadGameText(empty_text_, 64, &empty);
                Log("[jobs] vrachtmarkt roept 0x%p aan (wij: 0x%p), lege tekst '%s'", reinterpret_cast<void*>(theirs),
                    reinterpret_cast<void*>(ours), empty.c_str());
                Log("[jobs] aannemen klopt niet met de Vrachtmarkt - staat uit");
            }
        } else if (GameFunction(SigId::AcceptJob).result == LookupResult::Found) {
            accept_ = ours;
        }
        if (!accept_) Log("[jobs] job aannemen niet gevonden - aannemen staat uit");
        if (LookupSignature(SigId::PlanRoute))
            route_ = GameValue(SigId::PlanRoute, 0);
        else
            Log("[jobs] route plannen niet gevonden - staat uit");
        if (LookupSignature(SigId::GameControl))
            control_global_ = GameValue(SigId::GameControl, 0);
        else
            Log("[jobs] game-besturing niet gevonden - de trailer en je truck zijn niet te zien");
    }

    bool looked_ = false;
    bool usable_ = false;
    uintptr_t cheat_job_ = 0, economy_global_ = 0, reward_input_ = 0, reward_global_ = 0, reward_ = 0;
    uintptr_t accept_ = 0, empty_text_ = 0, notify_ = 0, route_ = 0, control_global_ = 0;
};

}  // namespace

JobsGame& GameJobs() {
    static RealJobsGame real;
    return real;
}

}  // namespace vorlan

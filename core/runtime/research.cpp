#include "core/runtime/research.h"

#include "core/runtime/hook.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime/game_functions.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/overlay.h"
#include "core/runtime/pe_image.h"
#include "core/runtime/services.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

// Set by the start thread after the mapping, read by the frame thread (the hooks are live by then).
std::atomic<bool> g_on{false};
std::string g_last_snapshot;

void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

const char* ResultText(LookupResult r) {
    switch (r) {
        case LookupResult::NotYet:
            return "nog niet gezocht";
        case LookupResult::Found:
            return "gevonden";
        case LookupResult::Missing:
            return "niet gevonden";
        case LookupResult::NotFunctionStart:
            return "geen functiebegin";
        case LookupResult::OutOfPlace:
            return "niet op zijn plek";
        case LookupResult::CheckFailed:
            return "controle faalt";
        case LookupResult::Unreadable:
            return "onleesbaar";
    }
    return "?";
}

void DrawSignatures() {
    uintptr_t base = reinterpret_cast<uintptr_t>(GameImage().base);
    const SignatureRow* rows = SignatureRows();
    int found = 0, tried = 0;
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        SignatureEntry e = GameFunction(rows[i].id);
        if (e.result != LookupResult::NotYet) ++tried;
        if (e.result == LookupResult::Found) ++found;
    }
    if (!ImGui::CollapsingHeader("Gamefuncties")) return;
    ImGui::Text("%d van %d gezocht, %d gevonden", tried, static_cast<int>(kSignatureRowCount), found);
    if (!ImGui::BeginTable("sig", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
    for (size_t i = 0; i < kSignatureRowCount; ++i) {
        SignatureEntry e = GameFunction(rows[i].id);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(rows[i].name);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(ResultText(e.result));
        ImGui::TableNextColumn();
        if (e.result == LookupResult::Found && e.match >= base)
            ImGui::Text("RVA 0x%llX", static_cast<unsigned long long>(e.match - base));
        else
            ImGui::TextUnformatted(rows[i].user);
    }
    ImGui::EndTable();
}

void DrawHooks() {
    if (!ImGui::CollapsingHeader("Hooks", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // Every feature's hooks, from the hook engine itself: failures are in the log.
    const std::vector<HookInfo> hooks = ListHooks();
    if (hooks.empty()) ImGui::TextUnformatted("(nog geen)");
    for (const HookInfo& h : hooks) ImGui::Text("%s: %s", h.name.c_str(), h.enabled ? "aan" : "uit");
}

void DrawTimings() {
    if (!ImGui::CollapsingHeader("Frametijden", ImGuiTreeNodeFlags_DefaultOpen)) return;
    const FrameStats& s = OverlayStats();
    ImGui::Text("laatste frame %.3f ms", s.last_frame_ms);
    ImGui::Text("vorige 5 s: %.3f ms gemiddeld, %.3f ms piek, %.0f fps", s.last_average_ms, s.last_peak_ms, s.last_fps);
}

void DrawOwnState() {
    if (!ImGui::CollapsingHeader("Eigen toestand", ImGuiTreeNodeFlags_DefaultOpen)) return;
    if (!OwnStateView()) {
        ImGui::TextUnformatted("geen gedeeld geheugen");
        return;
    }
    if (!LastOwnStateCopyValid()) {
        ImGui::TextUnformatted("plug-in publiceert niet (tweede woord 0)");
        return;
    }
    const StateBlock& s = LastOwnStateCopy();
    ImGui::Text("versie %u, geschreven %" PRIu64, s.version, s.write_time);
    ImGui::Text("positie %.2f %.2f %.2f", s.x, s.y, s.z);
    ImGui::Text("richting %.4f, helling %.4f, rol %.4f", s.heading, s.pitch, s.roll);
    ImGui::Text("snelheid %.2f m/s, pauze %u, motor %u, stuur %.3f", s.speed, s.paused, s.engine_running, s.steering);
    ImGui::Text("cabine %.3f %.3f %.3f, hoofd %.3f %.3f %.3f", s.cabin_position[0], s.cabin_position[1],
                s.cabin_position[2], s.head_position[0], s.head_position[1], s.head_position[2]);
    ImGui::Text("speltijd %u min, spelers %u in lijst, %d online", s.game_time, s.player_count, s.players_online);
}

void TakeSnapshot() {
    StateBlock state{};
    const StateBlock* view = OwnStateView();
    // The raw block, whatever its second word says: that is what one wants to see here.
    if (view) SharedCopyOut(&state, view, sizeof state);
    std::unique_ptr<RemoteBlock> remote;
    if (const RemoteBlock* block = SharedRemoteBlock()) {
        remote = std::make_unique<RemoteBlock>();
        SharedCopyOut(remote.get(), block, sizeof(RemoteBlock));
    }
    std::filesystem::path written;
    if (WriteResearchSnapshot(view ? &state : nullptr, remote.get(), DataFolder() / "logs", &written)) {
        Log("[onderzoek] momentopname geschreven: %ls", written.wstring().c_str());
        g_last_snapshot = written.filename().string();
    } else {
        Log("[onderzoek] momentopname mislukt: %ls", written.wstring().c_str());
    }
}

}  // namespace

void ResearchStart() {
    if (ConfigInt(L"onderzoek", 0) != 1) return;
    // Either library may come first: the plug-in opens the block we created, and the other way round.
    if (!SharedRemoteBlock()) Log("[onderzoek] geen toegang tot het remote-blok: momentopname zonder ring");
    Log("[onderzoek] onderzoeksmodus aan (F11 schrijft een momentopname in de logmap)");
    g_on.store(true, std::memory_order_release);
}

void ResearchStop() {
    // The convoy-object hooks that this mode will place go off here, before anything else stops.
    g_on.store(false, std::memory_order_release);
}

bool ResearchOn() { return g_on.load(std::memory_order_acquire); }

void ResearchFrame(FrameContext&) {
    if (!g_on.load(std::memory_order_acquire)) return;
    if (ImGui::IsKeyPressed(kSnapshotKey, false)) TakeSnapshot();
    ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(460, 520), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Vorlan onderzoek")) {
        ImGui::TextUnformatted("F11: momentopname van eigen toestand en remote-ring");
        if (!g_last_snapshot.empty()) ImGui::Text("laatste: %s", g_last_snapshot.c_str());
        DrawHooks();
        DrawTimings();
        DrawOwnState();
        DrawSignatures();
    }
    ImGui::End();
}

std::string FormatStateSnapshot(const StateBlock& s) {
    std::string out = "[eigen toestand]\n";
    Append(out, "version %u\nactive %u\nwrite_time %" PRIu64 "\n", s.version, s.active, s.write_time);
    Append(out, "x %.6f\ny %.6f\nz %.6f\n", s.x, s.y, s.z);
    Append(out, "heading %.6f\npitch %.6f\nroll %.6f\nspeed %.4f\npaused %u\n", s.heading, s.pitch, s.roll, s.speed,
           s.paused);
    Append(out, "cabin_position %.4f %.4f %.4f\nhead_position %.4f %.4f %.4f\n", s.cabin_position[0],
           s.cabin_position[1], s.cabin_position[2], s.head_position[0], s.head_position[1], s.head_position[2]);
    Append(out, "cabin_offset %.4f %.4f %.4f %.4f %.4f %.4f\n", s.cabin_offset[0], s.cabin_offset[1], s.cabin_offset[2],
           s.cabin_offset[3], s.cabin_offset[4], s.cabin_offset[5]);
    Append(out, "head_offset %.4f %.4f %.4f %.4f %.4f %.4f\n", s.head_offset[0], s.head_offset[1], s.head_offset[2],
           s.head_offset[3], s.head_offset[4], s.head_offset[5]);
    Append(out, "players_online %d\ngame_time %u\nengine_running %u\nsteering %.4f\n", s.players_online, s.game_time,
           s.engine_running, s.steering);
    uint32_t n = s.player_count < kPlayerListCapacity ? s.player_count : static_cast<uint32_t>(kPlayerListCapacity);
    Append(out, "player_count %u\n", s.player_count);
    for (uint32_t i = 0; i < n; ++i) {
        const PlayerEntry& p = s.players[i];
        char name[sizeof p.name + 1] = {};
        std::memcpy(name, p.name, sizeof p.name);
        Append(out,
               "player %u: id %d name \"%s\" pos %.2f %.2f %.2f heading %.4f speed %.2f paused %d ontvangen %" PRIu64
               "\n",
               i, p.id, name, p.x, p.y, p.z, p.heading, p.speed, p.paused, p.receive_time);
    }
    return out;
}

std::string FormatRemoteSnapshot(const RemoteBlock& r) {
    std::string out = "[remote]\n";
    Append(out, "version %u\nown_id %d\nring_count %u\nhorn %u\n", r.version, r.own_id, r.ring_count, r.horn);
    Append(out, "clock_offset %" PRId64 "\nclock_rtt %.2f\nclock_valid %u\n", r.clock_offset, r.clock_rtt,
           r.clock_valid);
    for (size_t i = 0; i < kRemoteRingSlots; ++i) {
        const RemoteSample& s = r.ring[i];
        if (s.sequence == 0) continue;
        char name[sizeof s.name + 1] = {};
        std::memcpy(name, s.name, sizeof s.name);
        Append(out,
               "slot %zu: seq %u id %d ts %" PRIu64 " ontvangen %" PRIu64
               " pos %.3f %.3f %.3f q %.4f %.4f %.4f %.4f speed %.2f lights %d horn %d u %d rpm %.0f gas %.2f n %d "
               "name \"%s\"",
               i, s.sequence, s.id, s.ts, s.receive_time, s.x, s.y, s.z, s.q[0], s.q[1], s.q[2], s.q[3], s.speed,
               s.lights, s.horn, s.truck_version, s.rpm, s.gas, s.n, name);
        Append(out, " trailer %d pose %.3f %.3f %.3f %.4f %.4f %.4f %.4f tu %d steering %.3f\n", s.trailer,
               s.trailer_pose[0], s.trailer_pose[1], s.trailer_pose[2], s.trailer_pose[3], s.trailer_pose[4],
               s.trailer_pose[5], s.trailer_pose[6], s.trailer_version, s.steering);
    }
    return out;
}

bool WriteResearchSnapshot(const StateBlock* state, const RemoteBlock* remote, const std::filesystem::path& folder,
                           std::filesystem::path* written) {
    platform::LocalTime t = platform::LocalNow();
    char name[64];
    std::snprintf(name, sizeof name, "onderzoek_%04d%02d%02d_%02d%02d%02d_%03d.txt", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    std::filesystem::path path = folder / name;
    if (written) *written = path;
    std::string text;
    Append(text, "Vorlan momentopname %04d-%02d-%02d %02d:%02d:%02d.%03d\n\n", t.year, t.month, t.day, t.hour, t.minute,
           t.second, t.millisecond);
    text += state ? FormatStateSnapshot(*state) : "[eigen toestand]\nniet beschikbaar\n";
    text += "\n";
    text += remote ? FormatRemoteSnapshot(*remote) : "[remote]\nniet beschikbaar\n";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace vorlan

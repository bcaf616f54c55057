// Research mode (`onderzoek`=1): a window for finding one's way in a game build the core does not
// know yet: which signature lookups hit, which hooks are in, what a frame costs, what the
// plug-in publishes; and a key that writes the shared blocks as text into the log folder.
#pragma once

#include <filesystem>
#include <string>

namespace vorlan {

struct StateBlock;
struct RemoteBlock;
struct FrameContext;

// ImGui's Win32 back end indexes its key table by virtual-key code: this is F11.
constexpr int kSnapshotKey = 0x7A;

void ResearchStart();
void ResearchStop();
// Frame step: the window, and the snapshot key.
void ResearchFrame(FrameContext& frame);
bool ResearchOn();

std::string FormatStateSnapshot(const StateBlock& state);
// Slots that were never written (sequence 0) are left out.
std::string FormatRemoteSnapshot(const RemoteBlock& remote);
// Writes both (either may be null: "niet beschikbaar") to `folder`/onderzoek_<date>_<time>.txt.
bool WriteResearchSnapshot(const StateBlock* state, const RemoteBlock* remote, const std::filesystem::path& folder,
                           std::filesystem::path* written);

}  // namespace vorlan

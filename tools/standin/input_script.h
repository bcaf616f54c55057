// The --send-input script: synthetic keyboard and mouse events at given seconds of the drive.
// Parsed here without any OS call so that the grammar is tested natively.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlan::standin {

enum class InputKind { KeyDown, KeyUp, MouseDown, MouseUp, Click, Move, Wheel };

struct InputAction {
    double at_s = 0.0;
    InputKind kind = InputKind::KeyDown;
    int code = 0;  // DIK code (keys), button 0-4 (mouse), wheel delta (Wheel), dx (Move)
    int dy = 0;    // Move only
};

// "2.0:keydown:0x1E,2.5:keyup:0x1E,3.0:click:0,3.2:move:10:-5,3.4:wheel:120".
// Actions come back sorted by time (stable); false with `error` set on the first bad item.
bool ParseInputScript(const std::string& text, std::vector<InputAction>& out, std::string& error);

const char* InputKindName(InputKind kind);

// Whether a log file of `folder` whose name starts with `prefix` ("core_") holds `text`: the
// script can wait for a line of the core (its tablet ready) instead of a guessed number of seconds.
bool LogFolderHas(const std::filesystem::path& folder, const std::string& prefix, const std::string& text);

}  // namespace vorlan::standin

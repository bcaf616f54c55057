// One way for tests to run another program (the dev server, the stand-in game, the test program
// itself): arguments and environment additions, a working folder, standard output and standard
// error captured together, a bounded wait, and a kill for a child that overstays. Native programs
// are started with posix_spawn; the Windows test builds use CreateProcessW (also under wine).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorlan::test {

struct ChildSpec {
    std::filesystem::path program;
    std::vector<std::string> args;                         // UTF-8, without the program itself
    std::vector<std::pair<std::string, std::string>> env;  // set for the child on top of ours
    std::filesystem::path folder;                          // working folder; empty: ours
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed: a failed assertion never leaves one behind.
    ~ChildProcess();

    // False when the program could not be started; Error() says why.
    bool Start(const ChildSpec& spec);
    const std::string& Error() const { return error_; }

    bool Running();
    // Waits at most `timeout` for the child to end: its exit code (128 + the signal number for a
    // native child ended by a signal), nothing while it still runs. Once it has ended, everything
    // it wrote is in Output().
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // As Wait, but a child still running after `timeout` is killed and nothing is returned.
    std::optional<int> WaitOrKill(std::chrono::milliseconds timeout);
    // Asks the child to end (SIGTERM) and waits at most `grace` before killing it. Windows has no
    // such request for a console program: there the child is ended at once and nothing returned.
    std::optional<int> Stop(std::chrono::milliseconds grace);
    void Kill();

    // Standard output and standard error as captured so far.
    std::string Output() const;
    // The same cut into lines ("\r\n" or "\n"); an unfinished last line is included.
    std::vector<std::string> OutputLines() const;
    // Waits at most `timeout` for a complete output line that contains `text` and returns it;
    // nothing on time-out or when the child ended without writing one.
    std::optional<std::string> WaitForLine(std::string_view text, std::chrono::milliseconds timeout);

    // The process id, 0 before Start and after the end.
    int64_t Id() const;

private:
    void ReadOutput();
    void AppendOutput(const char* data, size_t size);
    // Gives the reader a moment to take what the ended child left in the pipe, then stops it.
    void FinishReader();
    bool Reap(bool block);

    std::string error_;
    std::optional<int> exit_code_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool output_ended_ = false;
    bool stop_reader_ = false;
    std::thread reader_;
#if defined(_WIN32)
    void* process_ = nullptr;  // HANDLE
    void* pipe_ = nullptr;     // HANDLE, read end
    uint32_t pid_ = 0;
#else
    int pid_ = 0;
    int pipe_ = -1;  // read end
#endif
};

}  // namespace vorlan::test

#include "tests/support/child_process.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
extern char** environ;
#endif

namespace vorlan::test {

namespace {

using Clock = std::chrono::steady_clock;

// How long an ended child's last output may take to arrive through the pipe.
constexpr std::chrono::seconds kDrainTime{2};

#if defined(_WIN32)

std::wstring Wide(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as the C runtime of the child splits its command line again: quoted when it holds
// blanks or quotes, quotes escaped, and backslashes doubled where they precede a quote.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// Our environment with the additions; names compare without regard to case, as Windows does.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::wstring> entries;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : additions) {
        const std::wstring wname = Wide(name);
        // Entries such as "=C:=C:\\" begin with '=': the search for the separator starts behind it.
        std::erase_if(entries, [&](const std::wstring& e) {
            return e.find(L'=', 1) == wname.size() && _wcsnicmp(e.c_str(), wname.c_str(), wname.size()) == 0;
        });
        entries.push_back(wname + L"=" + Wide(value));
    }
    std::vector<wchar_t> block;
    for (const std::wstring& e : entries) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// Starts are serialised: while one child is created, the write end of its pipe is the only
// inheritable handle we hold, so no child keeps another child's output pipe open.
std::mutex start_mutex;

#else

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    for (const auto& [name, value] : additions) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        entries.push_back(prefix + value);
    }
    return entries;
}

#endif

}  // namespace

ChildProcess::~ChildProcess() {
    if (Running()) Kill();
    FinishReader();
}

bool ChildProcess::Start(const ChildSpec& spec) {
    if (Id() != 0 || reader_.joinable()) {
        error_ = "already started";
        return false;
    }
    exit_code_.reset();
    output_.clear();
    output_ended_ = false;
    stop_reader_ = false;
#if defined(_WIN32)
    std::wstring line;
    AppendArgument(line, spec.program.wstring());
    for (const std::string& a : spec.args) AppendArgument(line, Wide(a));
    std::vector<wchar_t> env;
    if (!spec.env.empty()) env = EnvironmentBlock(spec.env);

    std::lock_guard start_lock(start_mutex);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        error_ = "CreatePipe: " + std::to_string(GetLastError());
        return false;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(spec.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT, env.empty() ? nullptr : env.data(),
                                   spec.folder.empty() ? nullptr : spec.folder.c_str(), &si, &pi);
    const DWORD err = GetLastError();
    CloseHandle(write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        CloseHandle(read);
        error_ = "CreateProcessW: " + std::to_string(err);
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    pipe_ = read;
#else
    // Relative to our folder, not to the child's.
    const std::string program = std::filesystem::absolute(spec.program).string();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = Environment(spec.env);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec: other children started meanwhile do not inherit this pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (!spec.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.folder.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        error_ = "posix_spawn " + program + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    pipe_ = fds[0];
#endif
    error_.clear();
    reader_ = std::thread([this] { ReadOutput(); });
    return true;
}

void ChildProcess::ReadOutput() {
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_reader_) break;
        }
#if defined(_WIN32)
        // Peeking keeps the loop able to stop: a blocking read could wait for ever on a pipe that
        // a grandchild holds open.
        DWORD available = 0;
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) break;  // all writers gone
        if (available == 0) {
            Sleep(10);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(pipe_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
        AppendOutput(buffer, got);
#else
        pollfd p{pipe_, POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = read(pipe_, buffer, sizeof buffer);
        if (n > 0) {
            AppendOutput(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // end of file: every writer has closed its end
#endif
    }
    std::lock_guard lock(mutex_);
    output_ended_ = true;
    changed_.notify_all();
}

void ChildProcess::AppendOutput(const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    output_.append(data, size);
    changed_.notify_all();
}

void ChildProcess::FinishReader() {
    if (reader_.joinable()) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kDrainTime, [&] { return output_ended_; });
            stop_reader_ = true;
        }
        reader_.join();
    }
#if defined(_WIN32)
    if (pipe_) CloseHandle(pipe_);
    pipe_ = nullptr;
#else
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
#endif
}

bool ChildProcess::Reap(bool block) {
#if defined(_WIN32)
    if (!process_) return false;
    if (WaitForSingleObject(process_, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
    pid_ = 0;
    return true;
#else
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = 0;
    return true;
#endif
}

bool ChildProcess::Running() { return Id() != 0 && !Reap(false); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (Id() != 0) {
#if defined(_WIN32)
        if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) Reap(false);
#else
        const auto deadline = Clock::now() + timeout;
        while (!Reap(false) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
        if (Id() != 0) return std::nullopt;
    }
    FinishReader();
    return exit_code_;
}

std::optional<int> ChildProcess::WaitOrKill(std::chrono::milliseconds timeout) {
    std::optional<int> code = Wait(timeout);
    if (!code && Id() != 0) {
        Kill();
        return std::nullopt;
    }
    return code;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds grace) {
#if defined(_WIN32)
    (void)grace;
    Kill();
    return std::nullopt;
#else
    if (pid_ > 0) kill(pid_, SIGTERM);
    return WaitOrKill(grace);
#endif
}

void ChildProcess::Kill() {
#if defined(_WIN32)
    if (process_) {
        TerminateProcess(process_, 1);
        Reap(true);
    }
#else
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
#endif
    FinishReader();
}

std::string ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::vector<std::string> ChildProcess::OutputLines() const {
    const std::string text = Output();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

std::optional<std::string> ChildProcess::WaitForLine(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    size_t checked = 0;  // complete lines before this offset did not match
    bool last_round = false;
    for (;;) {
        for (;;) {
            size_t end = output_.find('\n', checked);
            // Once the output has ended, an unfinished last line is complete too.
            if (end == std::string::npos && output_ended_ && checked < output_.size()) end = output_.size();
            if (end == std::string::npos) break;
            std::string line = output_.substr(checked, end - checked);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            checked = std::min(end + 1, output_.size());
            if (line.find(text) != std::string::npos) return line;
            if (end == output_.size()) break;
        }
        if (output_ended_ || last_round) return std::nullopt;
        last_round = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

int64_t ChildProcess::Id() const { return static_cast<int64_t>(pid_); }

}  // namespace vorlan::test

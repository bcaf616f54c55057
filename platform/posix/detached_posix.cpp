// Files replaced whole, detached tasks and the beeper.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace vorlan::platform {

bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path tmp = ReplacementPath(file);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    return ::rename(tmp.c_str(), file.c_str()) == 0;
}

bool KeepModuleMapped(const void*) { return false; }

bool RunDetached(void (*task)(void*), void* argument) {
    try {
        std::thread(task, argument).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};

Worker* StartWorker(void (*task)(void*), void* argument) {
    auto* worker = new (std::nothrow) Worker;
    if (!worker) return nullptr;
    try {
        worker->thread = std::thread([worker, task, argument] {
            task(argument);
            std::lock_guard guard(worker->lock);
            worker->done = true;
            worker->changed.notify_all();
        });
    } catch (const std::system_error&) {
        delete worker;
        return nullptr;
    }
    return worker;
}

bool StopWorker(Worker* worker, unsigned limit_ms) {
    if (!worker) return true;
    {
        std::unique_lock guard(worker->lock);
        if (!worker->changed.wait_for(guard, std::chrono::milliseconds(limit_ms), [worker] { return worker->done; }))
            return false;
    }
    worker->thread.join();
    delete worker;
    return true;
}

void SystemBeep(unsigned, unsigned duration_ms) { std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms)); }

}  // namespace vorlan::platform

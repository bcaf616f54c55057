// POSIX guards: SIGSEGV/SIGBUS/SIGILL/SIGFPE on an alternate stack, back to the guard by siglongjmp.
#include <pthread.h>
#include <signal.h>
#include <setjmp.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/runtime/guard.h"
#include "core/runtime/guard_internal.h"

namespace vorlan {
namespace {

struct GuardFrame {
    sigjmp_buf jb;
    GuardFrame* prev;
    bool capture;
};

thread_local GuardFrame* t_top = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_old[4];
std::mutex g_install_lock;
bool g_installed = false;

// Each guarded thread gets an alternate signal stack (unless it already has one), so that even a
// fault caused by an exhausted stack reaches the handler.
struct AltStack {
    void* mem = nullptr;
    ~AltStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(mem);
    }
};
thread_local AltStack t_alt;
thread_local bool t_altChecked = false;
// Top (highest address) of this thread's stack: the fault capture's stack scan may read up to it.
thread_local uintptr_t t_stackTop = 0;

void NoteStackTop() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stackTop = reinterpret_cast<uintptr_t>(addr) + size;
    pthread_attr_destroy(&attr);
}

void EnsureAltStack() {
    if (t_altChecked) return;
    t_altChecked = true;
    NoteStackTop();
    stack_t cur{};
    if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) return;
    constexpr size_t kSize = 64 * 1024;
    void* mem = std::malloc(kSize);
    if (!mem) return;
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = kSize;
    if (sigaltstack(&st, nullptr) == 0)
        t_alt.mem = mem;
    else
        std::free(mem);
}

uint32_t CodeFor(int sig) {
    switch (sig) {
        case SIGILL:
            return 0xC000001Du;  // the Windows codes, so that reports read alike everywhere
        case SIGFPE:
            return 0xC0000094u;
        default:
            return 0xC0000005u;
    }
}

void Chain(int sig, siginfo_t* si, void* uc) {
    for (int i = 0; i < 4; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& old = g_old[i];
        if (old.sa_flags & SA_SIGINFO) {
            if (old.sa_sigaction) old.sa_sigaction(sig, si, uc);
            return;
        }
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(sig);
            return;
        }
    }
    // Nobody else wants it: the default action runs when the instruction faults again.
    signal(sig, SIG_DFL);
}

void Handler(int sig, siginfo_t* si, void* ucv) {
    GuardFrame* f = t_top;
    if (!f) {
        Chain(sig, si, ucv);
        return;
    }
    if (f->capture) {
        auto* uc = static_cast<ucontext_t*>(ucv);
        const greg_t* g = uc->uc_mcontext.gregs;
        guard_internal::CpuState s{};
        s.code = CodeFor(sig);
        s.address = static_cast<uint64_t>(g[REG_RIP]);
        s.rsp = static_cast<uint64_t>(g[REG_RSP]);
        s.rcx = static_cast<uint64_t>(g[REG_RCX]);
        s.rdx = static_cast<uint64_t>(g[REG_RDX]);
        s.r8 = static_cast<uint64_t>(g[REG_R8]);
        s.rbx = static_cast<uint64_t>(g[REG_RBX]);
        s.rsi = static_cast<uint64_t>(g[REG_RSI]);
        s.rdi = static_cast<uint64_t>(g[REG_RDI]);
        // Past the guard into the frames of whoever called it, up to the top of the stack.
        uintptr_t guard = reinterpret_cast<uintptr_t>(f);
        uintptr_t limit = (t_stackTop > guard && s.rsp < guard) ? t_stackTop : guard;
        guard_internal::Capture(s, limit);
    }
    siglongjmp(f->jb, 1);
}

__attribute__((noinline)) void CallOpaque(void (*fn)(void*), void* ctx) {
    fn(ctx);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void InstallFaultHandler() {
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (g_installed) return;
    for (int i = 0; i < 4; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = Handler;
        sigemptyset(&sa.sa_mask);
        // SA_NODEFER: leaving by siglongjmp without restoring a signal mask must not leave the
        // signal blocked for the thread's next guard.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigaction(kSignals[i], &sa, &g_old[i]);
    }
    g_installed = true;
}

void RemoveFaultHandler() {
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (!g_installed) return;
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &g_old[i], nullptr);
    g_installed = false;
}

bool RunGuarded(void (*fn)(void*), void* ctx, bool capture) {
    InstallFaultHandler();
    EnsureAltStack();
    GuardFrame frame;
    frame.prev = t_top;
    frame.capture = capture;
    if (sigsetjmp(frame.jb, 0) == 0) {
        t_top = &frame;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        CallOpaque(fn, ctx);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_top = frame.prev;
        return true;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_top = frame.prev;
    return false;
}

}  // namespace vorlan

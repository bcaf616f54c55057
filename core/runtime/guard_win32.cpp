// Windows guards: a vectored exception handler records a hardware fault of a guarded thread and
// resumes that thread in GuardResume, which jumps back to the guard's __builtin_setjmp.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "core/runtime/guard.h"
#include "core/runtime/guard_internal.h"

namespace vorlan {
namespace {

struct GuardFrame {
    void* jb[5];
    GuardFrame* prev;
    bool capture;
};

DWORD g_tls = TLS_OUT_OF_INDEXES;
std::mutex g_install_lock;
void* g_handler = nullptr;

GuardFrame* Top() {
    DWORD err = GetLastError();  // TlsGetValue clears it; the game's value must survive
    auto* f = static_cast<GuardFrame*>(TlsGetValue(g_tls));
    SetLastError(err);
    return f;
}

// Only hardware faults: everything else (breakpoints, debugger messages, C++ exceptions of the
// game) belongs to the game's own handlers.
bool IsHardwareFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
            return true;
        default:
            return false;
    }
}

__attribute__((noinline, noreturn)) void GuardResume() {
    GuardFrame* f = static_cast<GuardFrame*>(TlsGetValue(g_tls));
    __builtin_longjmp(f->jb, 1);
}

LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* info) {
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!IsHardwareFault(code) || g_tls == TLS_OUT_OF_INDEXES) return EXCEPTION_CONTINUE_SEARCH;
    GuardFrame* f = Top();
    if (!f) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* c = info->ContextRecord;
    if (f->capture) {
        guard_internal::CpuState s{};
        s.code = code;
        s.address = reinterpret_cast<uint64_t>(info->ExceptionRecord->ExceptionAddress);
        s.rsp = c->Rsp;
        s.rcx = c->Rcx;
        s.rdx = c->Rdx;
        s.r8 = c->R8;
        s.rbx = c->Rbx;
        s.rsi = c->Rsi;
        s.rdi = c->Rdi;
        // The scan may run past the guard into the game's frames that called us (a hook), up to
        // the top of this thread's stack: everything between the stack pointer and there is mapped.
        const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
        uintptr_t top = reinterpret_cast<uintptr_t>(tib->StackBase);
        uintptr_t limit = (c->Rsp < top && reinterpret_cast<uintptr_t>(f) < top) ? top : reinterpret_cast<uintptr_t>(f);
        guard_internal::Capture(s, limit);
    }
    // Resume on the dead part of the stack below the guard's frame (also sound after a stack
    // overflow, where the faulting stack pointer has no room left), aligned as right after a call.
    uintptr_t sp = (reinterpret_cast<uintptr_t>(f) - 2048) & ~uintptr_t{15};
    c->Rsp = sp - 8;
    c->Rip = reinterpret_cast<DWORD64>(&GuardResume);
    return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline)) void CallOpaque(void (*fn)(void*), void* ctx) {
    fn(ctx);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void InstallFaultHandler() {
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (g_handler) return;
    if (g_tls == TLS_OUT_OF_INDEXES) g_tls = TlsAlloc();
    g_handler = AddVectoredExceptionHandler(1, VectoredHandler);
}

void RemoveFaultHandler() {
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (!g_handler) return;
    RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
}

__attribute__((noinline)) bool RunGuarded(void (*fn)(void*), void* ctx, bool capture) {
    InstallFaultHandler();
    if (g_tls == TLS_OUT_OF_INDEXES) return false;
    GuardFrame frame;
    frame.prev = Top();
    frame.capture = capture;
    if (__builtin_setjmp(frame.jb) == 0) {
        TlsSetValue(g_tls, &frame);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        CallOpaque(fn, ctx);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        TlsSetValue(g_tls, frame.prev);
        return true;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    TlsSetValue(g_tls, frame.prev);
    return false;
}

}  // namespace vorlan

// Detour entries for the game functions the spawner hooks. The game's argument lists are not all
// known, so a detour never retypes them: the "after" entry calls the game's function with the
// registers untouched and its first eight stack arguments copied, keeps its return value, then
// calls our function with the first three integer arguments; the "before" entry calls ours first
// and then jumps to the game's function with every register as it came. Each entry reads the
// game's function (the hook's trampoline) and ours from two variables, `<entry>_original` and
// `<entry>_after` / `<entry>_before`, set from C++ (spawner_game.cpp). Windows x64 calling
// convention throughout (the game's); on Windows the entries carry unwind data.
    .intel_syntax noprefix
    .text

.macro ENTRY_BEGIN name, frame
    .p2align 4
    .globl \name
#if defined(_WIN32)
    .def \name; .scl 2; .type 32; .endef
    .seh_proc \name
\name:
    sub rsp, \frame
    .seh_stackalloc \frame
    .seh_endprologue
#else
    .hidden \name
    .type \name, @function
\name:
    sub rsp, \frame
#endif
.endm

.macro ENTRY_END name
#if defined(_WIN32)
    .seh_endproc
#else
    .size \name, . - \name
#endif
.endm

// Frame of 0x88 bytes: [0x00, 0x20) shadow space of the calls, [0x20, 0x60) the copied stack
// arguments, 0x60 r8, 0x68 rdx, 0x70 rax, 0x78 rcx, 0x80 xmm0. The caller's stack arguments begin
// at 0x88 (our frame) + 8 (return address) + 0x20 (its shadow space) = 0xB0.
// The whole entry, the game's call included, counts as one call inside the spawner's entries
// (`vorlan_spawner_entries_inside`), so that the core's stop waits for a thread still in the game's
// function before the code it returns into goes.
.macro AFTER_ENTRY name
    ENTRY_BEGIN \name, 0x88
    mov rax, qword ptr [rip + vorlan_spawner_entries_inside]
    lock inc dword ptr [rax]
    mov qword ptr [rsp + 0x78], rcx
    mov qword ptr [rsp + 0x68], rdx
    mov qword ptr [rsp + 0x60], r8
    .irp i, 0, 1, 2, 3, 4, 5, 6, 7
    mov rax, qword ptr [rsp + 0xB0 + 8 * \i]
    mov qword ptr [rsp + 0x20 + 8 * \i], rax
    .endr
    call qword ptr [rip + \name\()_original]
    mov qword ptr [rsp + 0x70], rax
    movq qword ptr [rsp + 0x80], xmm0
    mov rcx, qword ptr [rsp + 0x78]
    mov rdx, qword ptr [rsp + 0x68]
    mov r8, qword ptr [rsp + 0x60]
    call qword ptr [rip + \name\()_after]
    mov rax, qword ptr [rip + vorlan_spawner_entries_inside]
    lock dec dword ptr [rax]
    mov rax, qword ptr [rsp + 0x70]
    movq xmm0, qword ptr [rsp + 0x80]
    add rsp, 0x88
    ret
    ENTRY_END \name
.endm

// Frame of 0x68 bytes: shadow space, then xmm0-3 at 0x20..0x38 and rcx, rdx, r8, r9 at 0x40..0x58.
.macro BEFORE_ENTRY name
    ENTRY_BEGIN \name, 0x68
    movq qword ptr [rsp + 0x20], xmm0
    movq qword ptr [rsp + 0x28], xmm1
    movq qword ptr [rsp + 0x30], xmm2
    movq qword ptr [rsp + 0x38], xmm3
    mov qword ptr [rsp + 0x40], rcx
    mov qword ptr [rsp + 0x48], rdx
    mov qword ptr [rsp + 0x50], r8
    mov qword ptr [rsp + 0x58], r9
    call qword ptr [rip + \name\()_before]
    movq xmm0, qword ptr [rsp + 0x20]
    movq xmm1, qword ptr [rsp + 0x28]
    movq xmm2, qword ptr [rsp + 0x30]
    movq xmm3, qword ptr [rsp + 0x38]
    mov rcx, qword ptr [rsp + 0x40]
    mov rdx, qword ptr [rsp + 0x48]
    mov r8, qword ptr [rsp + 0x50]
    mov r9, qword ptr [rsp + 0x58]
    add rsp, 0x68
    jmp qword ptr [rip + \name\()_original]
    ENTRY_END \name
.endm

    AFTER_ENTRY vorlan_spawner_update
    AFTER_ENTRY vorlan_spawner_render
    AFTER_ENTRY vorlan_spawner_publish
    BEFORE_ENTRY vorlan_spawner_teardown

#if !defined(_WIN32)
    .section .note.GNU-stack, "", @progbits
#endif

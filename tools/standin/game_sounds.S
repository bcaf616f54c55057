// The game's sound functions as the core's spawner finds and calls them: each begins with the bytes
// the core looks for ("geluidsset truck", "geluid maken", "geluid spelen", "geluid param",
// "geluid param zetten"), does what those first instructions promise, and hands its arguments to
// game_sounds_win32.cpp. These bytes must occur once in the whole image.
    .intel_syntax noprefix
    .text

// void sound_set(actor): builds the actor's sound set on its first use (0x668 bytes) and keeps it
// at actor+0x1D38.
    .p2align 4
    .globl vorlan_standin_sound_set
    .def vorlan_standin_sound_set; .scl 2; .type 32; .endef
vorlan_standin_sound_set:
    .byte 0x48, 0x89, 0x4C, 0x24, 0x08              // mov [rsp+8], rcx
    .byte 0x55, 0x53, 0x41, 0x55                    // push rbp, rbx, r13
    .byte 0x48, 0x8D, 0xAC, 0x24, 0x40, 0xFF, 0xFF, 0xFF  // lea rbp, [rsp-0xC0]
    .byte 0x48, 0x81, 0xEC, 0xC0, 0x01, 0x00, 0x00  // sub rsp, 0x1C0
    .byte 0x48, 0x8B, 0x99, 0x38, 0x1D, 0x00, 0x00  // mov rbx, [rcx+0x1D38]
    .byte 0x4C, 0x8B, 0xE9                          // mov r13, rcx
    .byte 0x48, 0x85, 0xDB                          // test rbx, rbx
    .byte 0x75, 0x15                                // jne over the building (21 bytes)
    .byte 0xB9, 0x68, 0x06, 0x00, 0x00              // mov ecx, 0x668
    .byte 0xE8                                      // call: allocate
    .long vorlan_standin_sound_memory - . - 4
    .byte 0x4C, 0x89, 0xE9                          // mov rcx, r13
    .byte 0x48, 0x89, 0xC2                          // mov rdx, rax
    .byte 0xE8                                      // call: fill it in and keep it
    .long vorlan_standin_fill_sound_set - . - 4
    add rsp, 0x1C0
    pop r13
    pop rbx
    pop rbp
    ret
    int3

// void make(cell, path reference, kind, flags): a new event in the cell.
    .p2align 4
    .globl vorlan_standin_make_sound
    .def vorlan_standin_make_sound; .scl 2; .type 32; .endef
vorlan_standin_make_sound:
    .byte 0x48, 0x89, 0x6C, 0x24, 0x10              // mov [rsp+0x10], rbp
    .byte 0x48, 0x89, 0x74, 0x24, 0x18              // mov [rsp+0x18], rsi
    .byte 0x48, 0x89, 0x7C, 0x24, 0x20              // mov [rsp+0x20], rdi
    .byte 0x41, 0x56                                // push r14
    .byte 0x48, 0x83, 0xEC, 0x20                    // sub rsp, 0x20
    .byte 0x48, 0x8B, 0xF9                          // mov rdi, rcx
    .byte 0x41, 0x8B, 0xE9                          // mov ebp, r9d
    .byte 0x48, 0x8B, 0x09                          // mov rcx, [rcx]
    .byte 0x45, 0x8B, 0xF0                          // mov r14d, r8d
    .byte 0x48, 0x8B, 0xF2                          // mov rsi, rdx
    .byte 0x48, 0x85, 0xC9                          // test rcx, rcx
    .byte 0x74, 0x00                                // je (both ways go on: the C++ part looks)
    .byte 0x48, 0x89, 0xF9                          // mov rcx, rdi
    .byte 0x48, 0x89, 0xF2                          // mov rdx, rsi
    .byte 0x45, 0x89, 0xF0                          // mov r8d, r14d
    .byte 0xE8
    .long vorlan_standin_sound_made - . - 4
    add rsp, 0x20
    pop r14
    mov rbp, qword ptr [rsp + 0x10]
    mov rsi, qword ptr [rsp + 0x18]
    mov rdi, qword ptr [rsp + 0x20]
    ret
    int3

// void play(event, play, placement, 0): a null event returns at once (at +0x82).
    .p2align 4
    .globl vorlan_standin_play_sound
    .def vorlan_standin_play_sound; .scl 2; .type 32; .endef
vorlan_standin_play_sound:
    .byte 0x48, 0x85, 0xC9                          // test rcx, rcx
    .byte 0x74, 0x7D                                // je the end
    .byte 0x48, 0x89, 0x5C, 0x24, 0x08              // mov [rsp+8], rbx
    .byte 0x48, 0x89, 0x74, 0x24, 0x10              // mov [rsp+0x10], rsi
    .byte 0x57                                      // push rdi
    .byte 0x48, 0x83, 0xEC, 0x20                    // sub rsp, 0x20
    .byte 0x49, 0x8B, 0xF9                          // mov rdi, r9
    .byte 0x49, 0x8B, 0xF0                          // mov rsi, r8
    .byte 0x48, 0x8B, 0xD9                          // mov rbx, rcx
    .byte 0x84, 0xD2                                // test dl, dl
    .byte 0x74, 0x00                                // je (both ways go on)
    .byte 0x48, 0x89, 0xD9                          // mov rcx, rbx
    .byte 0x49, 0x89, 0xF0                          // mov r8, rsi
    .byte 0xE8
    .long vorlan_standin_sound_played - . - 4
    .byte 0x48, 0x83, 0xC4, 0x20                    // add rsp, 0x20
    .byte 0x5F                                      // pop rdi
    .byte 0x48, 0x8B, 0x5C, 0x24, 0x08              // mov rbx, [rsp+8]
    .byte 0x48, 0x8B, 0x74, 0x24, 0x10              // mov rsi, [rsp+0x10]
    .byte 0xC3                                      // ret
    .fill 0x82 - (. - vorlan_standin_play_sound), 1, 0xCC
    .byte 0xC3                                      // the end (+0x82)
    int3

// param(event, token reference) -> the event's parameter of that name, or null.
    .p2align 4
    .globl vorlan_standin_sound_param
    .def vorlan_standin_sound_param; .scl 2; .type 32; .endef
vorlan_standin_sound_param:
    .byte 0x48, 0x83, 0xEC, 0x28                    // sub rsp, 0x28
    .byte 0x4C, 0x8B, 0x41, 0x08                    // mov r8, [rcx+8]
    .byte 0x48, 0x8B, 0x02                          // mov rax, [rdx]
    .byte 0x48, 0x8B, 0xD0                          // mov rdx, rax
    .byte 0xE8
    .long vorlan_standin_sound_param_of - . - 4
    add rsp, 0x28
    ret
    int3

// set(parameter, value): parameters whose word at 8 is null are left alone.
    .p2align 4
    .globl vorlan_standin_set_sound_param
    .def vorlan_standin_set_sound_param; .scl 2; .type 32; .endef
vorlan_standin_set_sound_param:
    .byte 0x48, 0x83, 0xEC, 0x28                    // sub rsp, 0x28
    .byte 0x4C, 0x8B, 0x41, 0x08                    // mov r8, [rcx+8]
    .byte 0x4D, 0x85, 0xC0                          // test r8, r8
    .byte 0x74, 0x05                                // je over the call
    .byte 0xE8
    .long vorlan_standin_sound_param_set - . - 4
    add rsp, 0x28
    ret
    int3

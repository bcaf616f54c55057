// The places of the game's code that the core's server rules and world time reach (see
// game_rules_win32.cpp for the objects behind their operands): the console window's call of the
// console function, the limiter's set and own-state functions, the sky's set-time function and the
// sky owner, and the dashboard's clock call. Each sequence is written out byte by byte where the
// core looks for exact bytes; the jumps between them are assembled (short forms, as in the game).
// The sequences that run are real functions with unwind data; the others are never executed.
// These bytes must occur once in the whole image: nothing else in the program may contain them.
    .intel_syntax noprefix
    .text

// void console_window(window): runs the line in vorlan_standin_console_cell as the game's console
// window does, through one relative call of the console function (the call the core redirects).
// The window's mode word (+0x28) is handed over as the second argument.
    .p2align 4
    .globl vorlan_standin_console_window
    .def vorlan_standin_console_window; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_console_window
vorlan_standin_console_window:
    push rdi
    .seh_pushreg rdi
    push rsi
    .seh_pushreg rsi
    sub rsp, 0x28
    .seh_stackalloc 0x28
    .seh_endprologue
    mov rdi, rcx
    xor esi, esi
    // The call's displacement must lie in one aligned 16-byte block for the atomic patch.
    .p2align 4
    // "consolevenster"
    .byte 0x4C, 0x8D, 0x05                      // lea r8, [scratch]
    .long vorlan_standin_console_scratch - . - 4
    .byte 0x8B, 0xD6                            // mov edx, esi
    .byte 0x48, 0x8D, 0x4F, 0x50                // lea rcx, [rdi+0x50]
    .byte 0xE8                                  // call the stub
    .long vorlan_standin_game_stub - . - 4
    .byte 0x48, 0x8B, 0x47, 0x60                // mov rax, [rdi+0x60]
    .byte 0x48, 0x8D, 0x0D                      // lea rcx, [cell]
    .long vorlan_standin_console_cell - . - 4
    .byte 0x8B, 0x57, 0x28                      // mov edx, [rdi+0x28]
    .byte 0x48, 0x89, 0x87, 0x98, 0x00, 0x00, 0x00  // mov [rdi+0x98], rax
    .byte 0xE8                                  // call the console function
    .long vorlan_standin_console - . - 4
    .byte 0x80, 0x3F, 0x00                      // cmp byte [rdi], 0
    add rsp, 0x28
    pop rsi
    pop rdi
    ret
    .seh_endproc

// "begrenzer zetten": the game writing its limiter (never executed). The global holds the owner,
// the owner holds the limiter object at +0x1A0, the switch byte is at +0x7C4, the speed at +0x7C0.
    .p2align 4
vorlan_standin_limiter_set_code:
    .byte 0x48, 0x8B, 0x05                      // mov rax, [limiter owner pointer]
    .long vorlan_standin_limiter_owner_pointer - . - 4
    .byte 0x48, 0x8B, 0x88, 0xA0, 0x01, 0x00, 0x00  // mov rcx, [rax+0x1A0]
    .byte 0x48, 0x85, 0xC9, 0x74, 0x1E              // test rcx, rcx; je
    .byte 0x8B, 0x41, 0x08, 0xC1, 0xE8, 0x1F, 0x84, 0xC0, 0x74, 0x14  // mov eax,[rcx+8]; shr eax,31; test al,al; je
    .byte 0x0F, 0xB6, 0x44, 0x24, 0x30              // movzx eax, byte [rsp+0x30]
    .byte 0x88, 0x81, 0xC4, 0x07, 0x00, 0x00        // mov [rcx+0x7C4], al
    .byte 0xF3, 0x0F, 0x11, 0xB1, 0xC0, 0x07, 0x00, 0x00  // movss [rcx+0x7C0], xmm6
    int3

// bool limiter_active(limiter): "begrenzer actief", whether the player's own limiter is on: the
// game's state passes its checks and the switch byte (+0x7C4) is not 0.
    .p2align 4
    .globl vorlan_standin_limiter_active
    .def vorlan_standin_limiter_active; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_limiter_active
vorlan_standin_limiter_active:
    .byte 0x40, 0x53                            // push rbx
    .seh_pushreg rbx
    .byte 0x48, 0x83, 0xEC, 0x20                // sub rsp, 0x20
    .seh_stackalloc 0x20
    .seh_endprologue
    .byte 0x48, 0x8B, 0x15                      // mov rdx, [limiter game pointer]
    .long vorlan_standin_limiter_game_pointer - . - 4
    .byte 0x48, 0x8B, 0xD9                      // mov rbx, rcx
    .byte 0x48, 0x85, 0xD2                      // test rdx, rdx
    je 2f
    .byte 0x0F, 0xB6, 0x42, 0x0B                // movzx eax, byte [rdx+0xB]
    .byte 0x2C, 0x08                            // sub al, 8
    .byte 0x3C, 0x01                            // cmp al, 1
    ja 2f
    .byte 0x48, 0x8B, 0x42, 0x10                // mov rax, [rdx+0x10]
    .byte 0x48, 0x85, 0xC0                      // test rax, rax
    je 2f
    .byte 0x80, 0xB8, 0x40, 0x00, 0x00, 0x00, 0x05  // cmp byte [rax+0x40], 5
    jne 2f
    .byte 0x48, 0x8B, 0x42, 0x70                // mov rax, [rdx+0x70]
    .byte 0x80, 0xB8, 0x44, 0x00, 0x00, 0x00, 0x00  // cmp byte [rax+0x44], 0
    jne 2f
    .byte 0x48, 0x8D, 0x0D                      // lea rcx, [limiter game]
    .long vorlan_standin_limiter_game - . - 4
    .byte 0xE8                                  // call the stub (0)
    .long vorlan_standin_game_stub - . - 4
    .byte 0x85, 0xC0                            // test eax, eax
    jne 2f
    .byte 0x38, 0x83, 0xC4, 0x07, 0x00, 0x00    // cmp [rbx+0x7C4], al
    jne 1f
    xor eax, eax
    jmp 3f
1:
    mov eax, 1
    jmp 3f
2:
    xor eax, eax
3:
    add rsp, 0x20
    pop rbx
    ret
    .seh_endproc

// void set_sky_time(sky, minute, float, byte, control): "lucht-tijd". Takes the minute only when
// the sky's control word (+0x1C0) equals the fifth argument; the minute field is at +0x1C8.
    .p2align 4
    .globl vorlan_standin_set_sky_time
    .def vorlan_standin_set_sky_time; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_set_sky_time
vorlan_standin_set_sky_time:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x08          // mov [rsp+8], rbx
    .byte 0x57                                  // push rdi
    .seh_pushreg rdi
    .byte 0x48, 0x83, 0xEC, 0x20                // sub rsp, 0x20
    .seh_stackalloc 0x20
    .seh_savereg rbx, 0x30
    .seh_endprologue
    .byte 0x8B, 0x44, 0x24, 0x50                // mov eax, [rsp+0x50]
    .byte 0x41, 0x0F, 0xB6, 0xF9                // movzx edi, r9b
    .byte 0x48, 0x8B, 0xD9                      // mov rbx, rcx
    .byte 0x39, 0x81, 0xC0, 0x01, 0x00, 0x00    // cmp [rcx+0x1C0], eax
    jne 1f
    .byte 0xF3, 0x0F, 0x11, 0x91, 0xC4, 0x01, 0x00, 0x00  // movss [rcx+0x1C4], xmm2
    .byte 0x89, 0x91, 0xC8, 0x01, 0x00, 0x00    // mov [rcx+0x1C8], edx
    .byte 0xE8                                  // call the stub
    .long vorlan_standin_game_stub - . - 4
1:
    add rsp, 0x20
    pop rdi
    mov rbx, qword ptr [rsp + 8]
    ret
    .seh_endproc

// "lucht": the game reading its sky (never executed): the owner global, the sky at +0x2A8 of the
// owner, its control word and minute field.
    .p2align 4
vorlan_standin_sky_code:
    .byte 0x48, 0x8B, 0x0D                      // mov rcx, [sky owner pointer]
    .long vorlan_standin_sky_owner_pointer - . - 4
    .byte 0x48, 0x8B, 0x89, 0xA8, 0x02, 0x00, 0x00  // mov rcx, [rcx+0x2A8]
    .byte 0x44, 0x39, 0x81, 0xC0, 0x01, 0x00, 0x00  // cmp [rcx+0x1C0], r8d
    .byte 0x75, 0x09, 0x8B, 0x53, 0x54              // jne; mov edx, [rbx+0x54]
    .byte 0x89, 0x91, 0xC8, 0x01, 0x00, 0x00        // mov [rcx+0x1C8], edx
    int3

// uint32 dashboard_clock(): what the dashboard and the GPS show, from the sky owner's function at
// its vtable's +0x40, through one indirect call (the call the core redirects).
    .p2align 4
    .globl vorlan_standin_dashboard_clock
    .def vorlan_standin_dashboard_clock; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_dashboard_clock
vorlan_standin_dashboard_clock:
    push rdi
    .seh_pushreg rdi
    push rsi
    .seh_pushreg rsi
    sub rsp, 0x28
    .seh_stackalloc 0x28
    .seh_endprologue
    xor esi, esi
    // The six bytes of the call must lie in one aligned 16-byte block for the atomic patch.
    .p2align 4
    // "dashboardklok"
    .byte 0x48, 0x8B, 0x0D                      // mov rcx, [sky owner pointer]
    .long vorlan_standin_sky_owner_pointer - . - 4
    .byte 0x48, 0x8B, 0x01                      // mov rax, [rcx]
    .byte 0xFF, 0x90, 0x40, 0x00, 0x00, 0x00    // call [rax+0x40]
    .byte 0x4C, 0x8D, 0x0D                      // lea r9, [scratch]
    .long vorlan_standin_console_scratch - . - 4
    .byte 0x4C, 0x8B, 0xC6                      // mov r8, rsi
    .byte 0x8B, 0xF8                            // mov edi, eax
    .byte 0xB8, 0x89, 0x88, 0x88, 0x88          // mov eax, 0x88888889
    .byte 0xF7, 0xE7                            // mul edi
    mov eax, edi
    add rsp, 0x28
    pop rsi
    pop rdi
    ret
    .seh_endproc

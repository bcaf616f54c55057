// The few places of the game's code that the core's vehicle spawner reads to reach the game's
// control object: the three instruction sequences it looks for, written out byte by byte (never
// executed), whose RIP-relative operands point at the stand-in's own objects (game_world_win32.cpp).
// With them the core finds a world with a player in it.
//
// Below them, three functions the spawner hooks, each beginning with the bytes the core looks for
// and run by the stand-in like the game runs them (game_world_win32.cpp): the actor's update, its
// render (with a render context) and the publishing of placements; and the actor's teardown.
// Their bodies do what those first instructions promise (reads of the control object) and return.
// These bytes must occur once in the whole image: nothing else in the program may contain them.
    .intel_syntax noprefix
    .text
    .p2align 4
    .globl vorlan_standin_game_stub
    .def vorlan_standin_game_stub; .scl 2; .type 32; .endef
// The actor-init sequence's two calls go to the making and the assigning of a vehicle
// (game_world_win32.cpp); every other call target in the sequences lands here. Render and publish
// call it, as the game's own work inside them: it does nothing, or goes on to
// vorlan_standin_game_call when a host set one.
vorlan_standin_game_stub:
    mov rax, qword ptr [rip + vorlan_standin_game_call]
    test rax, rax
    jz 1f
    jmp rax
1:
    xor eax, eax
    ret
    .p2align 4
    // "actor-init (begin)"
    .byte 0x4D, 0x8B, 0xE8, 0x48, 0x8B, 0xFA, 0x4C, 0x8B, 0xF1, 0x48, 0x85, 0xD2, 0x0F, 0x84, 0x00, 0x00
    .byte 0x00, 0x00, 0x49, 0x83, 0x7E, 0x18, 0x00, 0x48, 0x8D, 0x0D
    .long vorlan_standin_unit_systems - . - 4
    .byte 0x48, 0x89, 0x58, 0x08, 0x48, 0x89, 0x70, 0xD8, 0x4C, 0x89, 0x60, 0xD0, 0x4C, 0x89, 0x78, 0xC8
    .byte 0x0F, 0x29, 0x78, 0xA8, 0x0F, 0x85, 0x00, 0x00, 0x00, 0x00, 0x8B, 0x05
    .long vorlan_standin_mode - . - 4
    .byte 0x83, 0xF8, 0x04, 0x0F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8B, 0x0C, 0xC1, 0x48, 0x85, 0xC9
    .byte 0x0F, 0x84, 0x00, 0x00, 0x00, 0x00, 0xE8
    .long vorlan_standin_make - . - 4
    .byte 0x48, 0x85, 0xC0, 0x74, 0x12, 0xB9, 0x01, 0x00, 0x00, 0x20, 0xF0, 0x0F, 0xC1, 0x48, 0x08, 0xF0
    .byte 0x81, 0x70, 0x08, 0x00, 0x00, 0x00, 0x60, 0x48, 0x8D, 0x54, 0x24, 0x40, 0x48, 0x89, 0x44, 0x24
    .byte 0x40, 0x49, 0x8D, 0x4E, 0x18, 0xE8
    .long vorlan_standin_assign - . - 4
    int3
    // "actor-init (instellingen)"
    .byte 0x48, 0x8D, 0x0D
    .long vorlan_standin_setting_1 - . - 4
    .byte 0xE8
    .long vorlan_standin_game_stub - . - 4
    .byte 0x49, 0x8B, 0x4E, 0x18, 0x85, 0xC0, 0x41, 0xB0, 0x01, 0x0F, 0x95, 0xC0, 0x33, 0xD2, 0x88, 0x81
    .byte 0x66, 0x0E, 0x00, 0x00, 0xE8
    .long vorlan_standin_game_stub - . - 4
    .byte 0x49, 0x8B, 0x5E, 0x18, 0x33, 0xD2, 0x48, 0x8B, 0xCB, 0xE8
    .long vorlan_standin_game_stub - . - 4
    .byte 0x48, 0x8D, 0x0D
    .long vorlan_standin_setting_2 - . - 4
    .byte 0xE8
    .long vorlan_standin_game_stub - . - 4
    .byte 0xB9, 0x04, 0x00, 0x00, 0x00, 0x44, 0x89, 0x7C, 0x24, 0x20, 0x3B, 0xC1, 0x0F, 0x47, 0xC1, 0x33
    .byte 0xD2, 0x44, 0x8B, 0xC8, 0x48, 0x8B, 0xCB, 0xE8
    .long vorlan_standin_game_stub - . - 4
    int3
    // "actor-init (game_ctrl)"
    .byte 0x49, 0x8D, 0x5E, 0x20, 0x48, 0x8B, 0x3D
    .long vorlan_standin_game_ctrl_pointer - . - 4
    .byte 0x49, 0x8B, 0xD6, 0x4D, 0x8B, 0x46, 0x18, 0x48, 0x8B, 0x0B, 0x44, 0x89, 0x7C, 0x24, 0x28, 0x48
    .byte 0x8B, 0x87, 0x90, 0x00, 0x00, 0x00, 0x4C, 0x8B, 0x8F, 0x88, 0x00, 0x00, 0x00
    int3

// void update(actor): "game_actor_u::update".
    .p2align 4
    .globl vorlan_standin_actor_update
    .def vorlan_standin_actor_update; .scl 2; .type 32; .endef
vorlan_standin_actor_update:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x18              // mov [rsp+0x18], rbx
    .byte 0x55, 0x56, 0x57, 0x41, 0x56, 0x41, 0x57  // push rbp, rsi, rdi, r14, r15
    .byte 0x48, 0x81, 0xEC, 0x80, 0x00, 0x00, 0x00  // sub rsp, 0x80
    .byte 0x48, 0x8B, 0x3D                          // mov rdi, [game_ctrl pointer]
    .long vorlan_standin_game_ctrl_pointer - . - 4
    .byte 0x0F, 0x57, 0xC0                          // xorps xmm0, xmm0
    .byte 0x48, 0x8B, 0x05                          // mov rax, [game_ctrl pointer]
    .long vorlan_standin_game_ctrl_pointer - . - 4
    .byte 0x48, 0x8B, 0xF1                          // mov rsi, rcx
    .byte 0x0F, 0x29, 0x74, 0x24, 0x70              // movaps [rsp+0x70], xmm6
    .byte 0x0F, 0x29, 0x7C, 0x24, 0x60              // movaps [rsp+0x60], xmm7
    .byte 0x48, 0x8B, 0x9F, 0x48, 0x0B, 0x00, 0x00  // mov rbx, [rdi+0xB48]
    .byte 0x48, 0x8B, 0x90, 0x30, 0x2B, 0x00, 0x00  // mov rdx, [rax+0x2B30]
    movaps xmm6, xmmword ptr [rsp + 0x70]
    movaps xmm7, xmmword ptr [rsp + 0x60]
    add rsp, 0x80
    pop r15
    pop r14
    pop rdi
    pop rsi
    pop rbp
    mov rbx, qword ptr [rsp + 0x18]
    ret
    int3

// void render(object, render context): "game_actor_u::render"; the view word is at context+0x18
// and the object is read at +0x1E698.
    .p2align 4
    .globl vorlan_standin_actor_render
    .def vorlan_standin_actor_render; .scl 2; .type 32; .endef
vorlan_standin_actor_render:
    .byte 0x48, 0x89, 0x74, 0x24, 0x20              // mov [rsp+0x20], rsi
    .byte 0x57                                      // push rdi
    .byte 0x48, 0x83, 0xEC, 0x20                    // sub rsp, 0x20
    .byte 0x48, 0x8B, 0x42, 0x18                    // mov rax, [rdx+0x18]
    .byte 0x48, 0x8B, 0xFA                          // mov rdi, rdx
    .byte 0x48, 0x8B, 0xF1                          // mov rsi, rcx
    .byte 0xA8, 0x09                                // test al, 9
    .byte 0x74, 0x09                                // je over the call and the next read
    .byte 0xE8                                      // call the stub
    .long vorlan_standin_game_stub - . - 4
    .byte 0x48, 0x8B, 0x47, 0x18                    // mov rax, [rdi+0x18]
    .byte 0x48, 0x8B, 0x96, 0x98, 0xE6, 0x01, 0x00  // mov rdx, [rsi+0x1E698]
    add rsp, 0x20
    pop rdi
    mov rsi, qword ptr [rsp + 0x20]
    ret
    int3

// void publish(game_ctrl): "game_ctrl plaatsingen publiceren"; reads the player's actor and its
// truck, and calls the truck's slot 20 when there is one (there never is here).
    .p2align 4
    .globl vorlan_standin_publish
    .def vorlan_standin_publish; .scl 2; .type 32; .endef
vorlan_standin_publish:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x10              // mov [rsp+0x10], rbx
    .byte 0x48, 0x89, 0x74, 0x24, 0x18              // mov [rsp+0x18], rsi
    .byte 0x48, 0x89, 0x7C, 0x24, 0x20              // mov [rsp+0x20], rdi
    .byte 0x55, 0x41, 0x56, 0x41, 0x57              // push rbp, r14, r15
    .byte 0x48, 0x8D, 0x6C, 0x24, 0xB9              // lea rbp, [rsp-0x47]
    .byte 0x48, 0x81, 0xEC, 0x90, 0x00, 0x00, 0x00  // sub rsp, 0x90
    .byte 0x4C, 0x8B, 0xF9                          // mov r15, rcx
    .byte 0xE8                                      // call the stub
    .long vorlan_standin_game_stub - . - 4
    .byte 0x4D, 0x8B, 0xB7, 0xB0, 0x31, 0x00, 0x00  // mov r14, [r15+0x31B0] (the player's actor)
    .byte 0x4D, 0x85, 0xF6                          // test r14, r14
    .byte 0x0F, 0x84                                // je the end
    .long 1f - . - 4
    .byte 0x49, 0x8B, 0x4E, 0x18                    // mov rcx, [r14+0x18] (the truck)
    .byte 0x48, 0x85, 0xC9                          // test rcx, rcx
    .byte 0x74, 0x09                                // je the end
    .byte 0x48, 0x8B, 0x01                          // mov rax, [rcx]
    .byte 0xFF, 0x90, 0xA0, 0x00, 0x00, 0x00        // call [rax+0xA0]
1:
    add rsp, 0x90
    pop r15
    pop r14
    pop rbp
    mov rbx, qword ptr [rsp + 0x10]
    mov rsi, qword ptr [rsp + 0x18]
    mov rdi, qword ptr [rsp + 0x20]
    ret
    int3

// The actor's teardown (its function table's slot 1), long enough to carry a hook.
    .p2align 4
    .globl vorlan_standin_actor_teardown
    .def vorlan_standin_actor_teardown; .scl 2; .type 32; .endef
vorlan_standin_actor_teardown:
    sub rsp, 0x28
    mov qword ptr [rsp + 0x20], rcx
    add rsp, 0x28
    ret
    int3

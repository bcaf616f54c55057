// The places of the game's code through which the core's shared traffic reaches the game's traffic
// system: four instruction sequences it looks for, written out byte by byte (never executed), whose
// RIP-relative operands point at the stand-in's traffic manager, AI vtable and traffic functions
// (traffic_world_win32.cpp); and two functions the core calls, each beginning with the bytes it
// looks for: removing a vehicle and switching a vehicle's physics. These bytes must occur once in
// the whole image.
    .intel_syntax noprefix
    .text
    .p2align 4
    // "verkeer: beheerder" (and the spawner's "verkeer aanmelden"): mov rcx, [manager]; test rcx,
    // rcx; je +9; mov rdx, [r14+0x18]; call
    .byte 0x48, 0x8B, 0x0D
    .long vorlan_standin_traffic_manager_pointer - . - 4
    .byte 0x48, 0x85, 0xC9, 0x74, 0x09, 0x49, 0x8B, 0x56, 0x18, 0xE8
    .long vorlan_standin_game_stub - . - 4
    int3
    // "verkeer: AI-vtable": lea rax, [..]; mov [rbx+0x10], rax; lea r11, [AI vtable]; mov [rbx], r11
    .byte 0x48, 0x8D, 0x05
    .long vorlan_standin_game_stub - . - 4
    .byte 0x48, 0x89, 0x43, 0x10, 0x4C, 0x8D, 0x1D
    .long vorlan_standin_ai_vtable - . - 4
    .byte 0x4C, 0x89, 0x1B
    int3
    // "verkeer: weg en baan": call road; mov rbx, [..]; mov rdx, rax; mov [rsp+..], rdi;
    // mov rcx, rbx; mov [rsp+..], r14; mov [rsp+..], r15; call lane
    .byte 0xE8
    .long vorlan_standin_traffic_road - . - 4
    .byte 0x48, 0x8B, 0x1D
    .long vorlan_standin_traffic_manager_pointer - . - 4
    .byte 0x48, 0x8B, 0xD0, 0x48, 0x89, 0xBC, 0x24, 0x80, 0x00, 0x00, 0x00, 0x48, 0x8B, 0xCB
    .byte 0x4C, 0x89, 0xB4, 0x24, 0x88, 0x00, 0x00, 0x00, 0x4C, 0x89, 0xBC, 0x24, 0x90, 0x00, 0x00, 0x00
    .byte 0xE8
    .long vorlan_standin_traffic_lane - . - 4
    int3
    // "verkeer: spawnen": mov r9d, r15d; mov byte [rsp+0x20], 1; lea rdx, [rsp+0x40]; mov rcx, rbx;
    // call spawn
    .byte 0x45, 0x8B, 0xCF, 0xC6, 0x44, 0x24, 0x20, 0x01, 0x48, 0x8D, 0x54, 0x24, 0x40, 0x48, 0x8B, 0xCB
    .byte 0xE8
    .long vorlan_standin_traffic_spawn - . - 4
    int3

// void remove(manager, vehicle): "verkeer: weghalen". Its first instructions read the manager's
// list as the game's do; the work is done in C++.
    .p2align 4
    .globl vorlan_standin_traffic_remove
    .def vorlan_standin_traffic_remove; .scl 2; .type 32; .endef
vorlan_standin_traffic_remove:
    .byte 0x40, 0x53                                // push rbx
    .byte 0x48, 0x83, 0xEC, 0x40                    // sub rsp, 0x40
    .byte 0x48, 0x8B, 0x81, 0xF8, 0x00, 0x00, 0x00  // mov rax, [rcx+0xF8] (the list)
    .byte 0x48, 0x8D, 0x99, 0xF0, 0x00, 0x00, 0x00  // lea rbx, [rcx+0xF0]
    .byte 0x4C, 0x8B, 0x91, 0x00, 0x01, 0x00, 0x00  // mov r10, [rcx+0x100] (the count)
    .byte 0x4C, 0x8B, 0xDA                          // mov r11, rdx
    call vorlan_standin_traffic_remove_work
    add rsp, 0x40
    pop rbx
    ret
    int3

// void physics(physics object, on): "verkeer: fysica aan/uit". Nothing to do when the flag already
// says so; otherwise the object's slot 6 is asked whether it may switch, and the C++ part switches.
    .p2align 4
    .globl vorlan_standin_traffic_physics
    .def vorlan_standin_traffic_physics; .scl 2; .type 32; .endef
vorlan_standin_traffic_physics:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x08              // mov [rsp+8], rbx
    .byte 0x57                                      // push rdi
    .byte 0x48, 0x83, 0xEC, 0x20                    // sub rsp, 0x20
    .byte 0x0F, 0xB6, 0x41, 0x1C                    // movzx eax, byte [rcx+0x1C]
    .byte 0x0F, 0xB6, 0xFA                          // movzx edi, dl
    .byte 0x24, 0x01                                // and al, 1
    .byte 0x48, 0x8B, 0xD9                          // mov rbx, rcx
    .byte 0x3A, 0xD0                                // cmp dl, al
    .byte 0x0F, 0x84                                // je the end
    .long 1f - . - 4
    .byte 0x48, 0x8B, 0x01                          // mov rax, [rcx]
    .byte 0xFF, 0x50, 0x30                          // call [rax+0x30]
    .byte 0x84, 0xC0                                // test al, al
    je 1f
    mov rcx, rbx
    mov edx, edi
    call vorlan_standin_traffic_physics_work
1:
    add rsp, 0x20
    pop rdi
    mov rbx, qword ptr [rsp + 0x08]
    ret
    int3

// The places of the game's code that the core's jobs app reaches: the cheat-job routine, the accept
// routine and the route routine (run: their first bytes are the game's, then they hand over to
// game_jobs_win32.cpp), and the code around the unit-name table, the two reward routines, the
// freight market's call of the accept routine and the control object (never run; only their bytes
// and operands are read). The conditional jumps the core's patterns hold land on code of the right
// kind at the distance the bytes say. These bytes must occur once in the whole image.
    .intel_syntax noprefix
    .text

// void cheat_job(console, args): "cheat job". Without an economy or with fewer than three words it
// does nothing; otherwise the stand-in's economy makes the job (vorlan_standin_cheat_job_work).
    .p2align 4
    .globl vorlan_standin_cheat_job
vorlan_standin_cheat_job:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x08          // mov [rsp+8], rbx
    .byte 0x55                                  // push rbp
    .byte 0x48, 0x8D, 0x6C, 0x24, 0xA9          // lea rbp, [rsp-0x57]
    .byte 0x48, 0x81, 0xEC, 0xA0, 0x00, 0x00, 0x00  // sub rsp, 0xA0
    .byte 0x48, 0x83, 0x3D                      // cmp qword [economy pointer], 0
    .long vorlan_standin_economy_pointer - . - 5
    .byte 0x00
    .byte 0x48, 0x8B, 0xDA                      // mov rbx, rdx
    .byte 0x74, 0x1F                            // je 62: no economy
    .byte 0x48, 0x83, 0x7A, 0x20, 0x03          // cmp qword [rdx+0x20], 3
    .byte 0x73, 0x2B                            // jae 81: enough words
    .byte 0xEB, 0x16                            // jmp 62
    .fill 62 - (. - vorlan_standin_cheat_job), 1, 0xCC
    .byte 0x48, 0x81, 0xC4, 0xA0, 0x00, 0x00, 0x00  // 62: add rsp, 0xA0
    .byte 0x5D                                  // pop rbp
    .byte 0x48, 0x8B, 0x5C, 0x24, 0x08          // mov rbx, [rsp+8]
    .byte 0xC3                                  // ret
    .fill 81 - (. - vorlan_standin_cheat_job), 1, 0xCC
    .byte 0x48, 0x8B, 0xCB                      // 81: mov rcx, rbx
    .byte 0xE8                                  // call the work
    .long vorlan_standin_cheat_job_work - . - 4
    .byte 0xEB, 0xE3                            // jmp 62
    int3

// uint8_t accept(economy, offer, company, empty text, 0): "job aannemen". A null offer answers 0.
    .p2align 4
    .globl vorlan_standin_accept
vorlan_standin_accept:
    .byte 0x48, 0x8B, 0xC4                      // mov rax, rsp
    .byte 0x4C, 0x89, 0x48, 0x20                // mov [rax+0x20], r9
    .byte 0x48, 0x89, 0x50, 0x10                // mov [rax+0x10], rdx
    .byte 0x55, 0x53, 0x41, 0x54, 0x41, 0x57    // push rbp, rbx, r12, r15
    .byte 0x48, 0x8D, 0x68, 0xA9                // lea rbp, [rax-0x57]
    .byte 0x48, 0x81, 0xEC, 0xF8, 0x00, 0x00, 0x00  // sub rsp, 0xF8
    .byte 0x4D, 0x8B, 0xE0                      // mov r12, r8
    .byte 0x4C, 0x8B, 0xD2                      // mov r10, rdx
    .byte 0x4C, 0x8B, 0xF9                      // mov r15, rcx
    .byte 0x48, 0x85, 0xD2                      // test rdx, rdx
    .byte 0x0F, 0x84                            // je no offer
    .long 1f - . - 4
    .byte 0x49, 0x8B, 0xCF                      // mov rcx, r15
    .byte 0x49, 0x8B, 0xD2                      // mov rdx, r10
    .byte 0x4D, 0x8B, 0xC4                      // mov r8, r12
    .byte 0xE8                                  // call the work
    .long vorlan_standin_accept_work - . - 4
    .byte 0xEB, 0x02                            // jmp 2f
1:  .byte 0x33, 0xC0                            // xor eax, eax
2:  .byte 0x48, 0x81, 0xC4, 0xF8, 0x00, 0x00, 0x00  // add rsp, 0xF8
    .byte 0x41, 0x5F, 0x41, 0x5C, 0x5B, 0x5D    // pop r15, r12, rbx, rbp
    .byte 0xC3                                  // ret
    int3

// void plan_route(player entry): "route plannen". Without the player's actor it does nothing.
    .p2align 4
    .globl vorlan_standin_plan_route
vorlan_standin_plan_route:
    .byte 0x40, 0x55, 0x53, 0x56                // push rbp, rbx, rsi
    .byte 0x48, 0x8D, 0x6C, 0x24, 0xB9          // lea rbp, [rsp-0x47]
    .byte 0x48, 0x81, 0xEC, 0xD0, 0x00, 0x00, 0x00  // sub rsp, 0xD0
    .byte 0x48, 0x8B, 0x1D                      // mov rbx, [control pointer]
    .long vorlan_standin_control_pointer - . - 4
    .byte 0x48, 0x8B, 0xF1                      // mov rsi, rcx
    .byte 0x48, 0x8B, 0x83, 0xB0, 0x31, 0x00, 0x00  // mov rax, [rbx+0x31B0]: the actor
    .byte 0x48, 0x85, 0xC0                      // test rax, rax
    .byte 0x74, 0x11                            // je +17: no actor
    .byte 0x48, 0x8B, 0xCE                      // mov rcx, rsi
    .byte 0xE8                                  // call the work
    .long vorlan_standin_route_work - . - 4
    .fill 9, 1, 0x90
    .byte 0x48, 0x81, 0xC4, 0xD0, 0x00, 0x00, 0x00  // add rsp, 0xD0
    .byte 0x5E, 0x5B, 0x5D                      // pop rsi, rbx, rbp
    .byte 0xC3                                  // ret
    int3

// Never run: the game's code around the unit-name table, the reward's input and the reward, the
// freight market's call of the accept routine and the control object.
    .p2align 4
vorlan_standin_jobs_code:
    // "unit-namen"
    .byte 0x48, 0x89, 0xAC, 0x24, 0x80, 0x00, 0x00, 0x00  // mov [rsp+0x80], rbp
    .byte 0x4C, 0x8D, 0x05                      // lea r8, [unit names]
    .long vorlan_standin_unit_names - . - 4
    .byte 0x48, 0x89, 0xB4, 0x24, 0x88, 0x00, 0x00, 0x00  // mov [rsp+0x88], rsi
    .byte 0x8B, 0xC2, 0x48, 0xC1, 0xE8, 0x14, 0x33, 0xF6  // mov eax, edx; shr rax, 20; xor esi, esi
    int3
    // "beloning (invoer)"
    .byte 0x48, 0x8B, 0x88, 0x38, 0x01, 0x00, 0x00  // mov rcx, [rax+0x138]
    .byte 0x4C, 0x89, 0x7D, 0xB0, 0x4C, 0x89, 0x7D, 0xB8, 0x44, 0x89, 0x7D, 0xC0, 0x4C, 0x89, 0x7D, 0xC8
    .byte 0xE8                                  // call reward input
    .long vorlan_standin_reward_input - . - 4
    int3
    // "beloning"
    .byte 0x8B, 0x05                            // mov eax, [reward setting]
    .long vorlan_standin_reward_global - . - 4
    .byte 0xF3, 0x0F, 0x11, 0x45, 0xBC, 0x89, 0x85, 0x90, 0x00, 0x00, 0x00
    .byte 0xF3, 0x0F, 0x10, 0x9D, 0x90, 0x00, 0x00, 0x00, 0x0F, 0x2F, 0xDE, 0x73, 0x05, 0x0F, 0x28, 0xDE
    .byte 0xEB, 0x04, 0xF3, 0x0F, 0x5D, 0xDF, 0x48, 0x8D, 0x55, 0xD0, 0x48, 0x8D, 0x4D, 0xA0
    .byte 0xE8                                  // call reward
    .long vorlan_standin_reward - . - 4
    int3
    // "vrachtmarkt"
    .byte 0x4C, 0x8B, 0x42, 0x08                // mov r8, [rdx+8]
    .byte 0x48, 0x8D, 0x05                      // lea rax, [empty text]
    .long vorlan_standin_empty_text - . - 4
    .byte 0x48, 0x8B, 0x12, 0x4C, 0x8D, 0x4C, 0x24, 0x50, 0x48, 0x89, 0x44, 0x24, 0x50
    .byte 0xC7, 0x44, 0x24, 0x20, 0x00, 0x00, 0x00, 0x00  // mov dword [rsp+0x20], 0
    .byte 0xE8                                  // call accept
    .long vorlan_standin_accept - . - 4
    .byte 0x84, 0xC0, 0x74, 0x05                // test al, al; je
    .byte 0xE8                                  // call "je vracht wacht"
    .long vorlan_standin_cargo_waiting - . - 4
    int3
    // "game-besturing"
    .byte 0x48, 0x8B, 0x3D                      // mov rdi, [control pointer]
    .long vorlan_standin_control_pointer - . - 4
    .byte 0xC6, 0x83, 0xC4, 0x03, 0x00, 0x00, 0x01, 0x80, 0xBF, 0x95, 0x36, 0x00, 0x00, 0x00
    int3

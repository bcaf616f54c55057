// Functions with known first instructions, for the hook engine and the fault capture tests.
// Each returns its result in eax/rax and takes no arguments (vt_fault_regs: rcx, rdx, r8).
    .intel_syntax noprefix

    .data
    .p2align 3
    .globl vt_value
vt_value:
    .quad 41

    .text
    .p2align 4
    .globl vt_rip_first
vt_rip_first:                       // 48 8B 05 rel32: RIP-relative load first
    mov rax, qword ptr [rip + vt_value]
    add rax, 1
    ret

    .p2align 4
    .globl vt_short_jmp_first
vt_short_jmp_first:                 // EB 03: a short jump first
    jmp 1f
    int3
    int3
    int3
1:  mov eax, 7
    ret

    .p2align 4
    .globl vt_call_first
vt_call_first:                      // E8 rel32: a call first
    call vt_helper
    add eax, 100
    ret
vt_helper:
    mov eax, 5
    ret

    .p2align 4
    .globl vt_jcc_first
vt_jcc_first:                       // 31 C0 74 xx: a short conditional jump inside the first 5 bytes
    xor eax, eax
    jz 1f
    mov eax, 1
    ret
1:  mov eax, 9
    ret

    .p2align 4
    .globl vt_lea_first
vt_lea_first:                       // 48 8D 05 rel32: one 7-byte instruction covers the jump
    lea rax, [rip + vt_value]
    mov rax, qword ptr [rax]
    ret

    .p2align 4
    .globl vt_fault_regs
vt_fault_regs:                      // faults reading [rcx] with two copies of its own address on the stack
    lea rax, [rip + vt_fault_regs]
    push rax
    push rax
    mov rax, qword ptr [rcx]
    pop rax
    pop rax
    ret

#if defined(__ELF__)
    .section .note.GNU-stack,"",@progbits
#endif

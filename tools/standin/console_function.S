// The game's console function, as far as the core sees it: void (const char** cell, int mode).
// Its first 17 bytes are the ones the core looks for in the game image (push rbx; sub rsp,0xC40;
// mov rbx,rcx; cmp edx,-1; jne rel32), written out byte by byte so that no assembler picks another
// encoding. A command (mode -1) is the text that *cell points to; it is handed to a C++ printer.
// These bytes must occur once in the whole image: nothing else in the program may contain them.
    .intel_syntax noprefix
    .text
    .p2align 4
    .globl vorlan_standin_console
    .def vorlan_standin_console; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_console
vorlan_standin_console:
    .byte 0x40, 0x53                            // push rbx (with a REX prefix)
    .seh_pushreg rbx
    .byte 0x48, 0x81, 0xEC, 0x40, 0x0C, 0x00, 0x00  // sub rsp, 0xC40
    .seh_stackalloc 0xC40
    .seh_endprologue
    .byte 0x48, 0x8B, 0xD9                      // mov rbx, rcx
    .byte 0x83, 0xFA, 0xFF                      // cmp edx, -1
    .byte 0x0F, 0x85                            // jne 1f
    .long 1f - . - 4
    mov rcx, qword ptr [rbx]
    call vorlan_standin_console_print
1:
    add rsp, 0xC40
    pop rbx
    ret
    .seh_endproc

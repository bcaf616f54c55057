// The game's archive functions as far as the core's mods mounting sees them: open_archive (with
// the zip branch inside it), mount (with the instruction that builds its log line), and the pool
// lookup that names the pool count and the pool array. Each begins with the bytes the core looks
// for and has unwind data, so that it is a function start in the exception directory; the bodies
// hand their arguments to C++ (game_files_win32.cpp). The sequences after the returns are never
// executed: they are there for the core to read, their operands pointing at the stand-in's own
// objects. These bytes must occur once in the whole image.
    .intel_syntax noprefix
    .text

// void* open_archive(int kind, const GameString* path, int flag_a, int flag_b, int last)
    .p2align 4
    .globl vorlan_standin_open_archive
    .def vorlan_standin_open_archive; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_open_archive
vorlan_standin_open_archive:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x08              // mov [rsp+8], rbx
    .byte 0x48, 0x89, 0x74, 0x24, 0x10              // mov [rsp+0x10], rsi
    .byte 0x57                                      // push rdi
    .seh_pushreg rdi
    .byte 0x48, 0x83, 0xEC, 0x30                    // sub rsp, 0x30
    .seh_stackalloc 0x30
    .seh_endprologue
    .byte 0x8B, 0x5C, 0x24, 0x60                    // mov ebx, [rsp+0x60] (the last argument)
    .byte 0x49, 0x8B, 0xF0                          // mov rsi, r8
    .byte 0x48, 0x8B, 0xF9                          // mov rdi, rcx
    mov dword ptr [rsp + 0x20], ebx
    call vorlan_standin_open_archive_impl
    add rsp, 0x30
    pop rdi
    mov rbx, qword ptr [rsp + 0x08]
    mov rsi, qword ptr [rsp + 0x10]
    ret
    int3
    // The zip branch: allocate an object of the zip archive's size, construct it on (path,
    // subfolder) and test its valid byte.
    .byte 0xB9
    .long 0x40                                      // mov ecx, size of a zip archive object
    .byte 0xE8
    .long vorlan_standin_zip_allocate - . - 4
    .byte 0x44, 0x8B, 0x44, 0x24, 0x40              // mov r8d, [rsp+0x40]
    .byte 0x4C, 0x8D, 0x0D                          // lea r9, [...]
    .long vorlan_standin_pool_names - . - 4
    .byte 0x48, 0x8B, 0xD6                          // mov rdx, rsi
    .byte 0x48, 0x8B, 0xC8                          // mov rcx, rax
    .byte 0xE8
    .long vorlan_standin_zip_construct - . - 4
    .byte 0x48, 0x8B, 0xD8                          // mov rbx, rax
    .byte 0x48, 0x85, 0xC0                          // test rax, rax
    .byte 0x74, 0x04                                // je
    .byte 0x80, 0x78, 0x30, 0x00                    // cmp byte [rax+0x30], 0 (the valid byte)
    int3
    .seh_endproc

// bool mount(void* pool, void* archive, const GameString* mount_point, uint32_t priority)
    .p2align 4
    .globl vorlan_standin_mount
    .def vorlan_standin_mount; .scl 2; .type 32; .endef
    .seh_proc vorlan_standin_mount
vorlan_standin_mount:
    .byte 0x48, 0x89, 0x5C, 0x24, 0x18              // mov [rsp+0x18], rbx
    .byte 0x48, 0x89, 0x74, 0x24, 0x20              // mov [rsp+0x20], rsi
    .byte 0x55                                      // push rbp
    .seh_pushreg rbp
    .byte 0x57                                      // push rdi
    .seh_pushreg rdi
    .byte 0x41, 0x55                                // push r13
    .seh_pushreg r13
    .byte 0x41, 0x56                                // push r14
    .seh_pushreg r14
    .byte 0x41, 0x57                                // push r15
    .seh_pushreg r15
    .byte 0x48, 0x8D, 0xAC, 0x24, 0x60, 0xFF, 0xFF, 0xFF  // lea rbp, [rsp-0xA0]
    sub rsp, 0x20
    .seh_stackalloc 0x20
    .seh_endprologue
    call vorlan_standin_mount_impl
    add rsp, 0x20
    pop r15
    pop r14
    pop r13
    pop rdi
    pop rbp
    mov rbx, qword ptr [rsp + 0x18]
    mov rsi, qword ptr [rsp + 0x20]
    ret
    int3
    // The log line "[fs] device %s mounted to %s pool.": the pool's kind field names its entry of
    // the pool-name table.
    .byte 0x4D, 0x63, 0x45, 0x18                    // movsxd r8, dword [r13+0x18] (the pool kind)
    .byte 0x48, 0x8D, 0x05                          // lea rax, [pool names]
    .long vorlan_standin_pool_names - . - 4
    .byte 0x48, 0x8D, 0x0D                          // lea rcx, [log text]
    .long vorlan_standin_mount_text - . - 4
    .byte 0x4E, 0x8B, 0x04, 0xC0                    // mov r8, [rax+r8*8]
    int3
    .seh_endproc

// void* pool(int index): the pool count and the pool array.
    .p2align 4
    .globl vorlan_standin_pool_at
    .def vorlan_standin_pool_at; .scl 2; .type 32; .endef
vorlan_standin_pool_at:
    .byte 0x48, 0x83, 0xEC, 0x48                    // sub rsp, 0x48
    .byte 0x48, 0x63, 0xD1                          // movsxd rdx, ecx
    .byte 0x48, 0x3B, 0x15                          // cmp rdx, [pool count]
    .long vorlan_standin_pool_count - . - 4
    .byte 0x73, 0x10                                // jae
    .byte 0x48, 0x8B, 0x05                          // mov rax, [pool array]
    .long vorlan_standin_pool_array - . - 4
    .byte 0x48, 0x8B, 0x04, 0xD0                    // mov rax, [rax+rdx*8]
    add rsp, 0x48
    ret
    int3

// What a real PC needs before the presentation's C++ can run, and the few
// places where the CPU itself must be spoken to: the entry (processor and
// mode checks, the segments, the variables zeroed, the flat view of memory),
// the guard that raises the segment limits again, the timer handler's stub and
// the software interrupt call.
//
// The compiler's -m16 code is 32-bit code with operand and address size
// prefixes. It needs CS = DS = ES = SS (all one segment, the code segment) and
// 32-bit offsets that reach the whole first megabyte from it: "unreal" mode,
// data segment limits of 4 GB, set through a moment in protected mode. FS is
// left to the memory accessors: base 0, so its offsets are linear addresses.
//
// Functions called from C++ return with retl (the compiler calls with 32-bit
// return addresses) and keep EBX, ESI, EDI, EBP, as its calling convention asks.

    .code16

// ---------------------------------------------------------------- header
// Read by make-exe, which puts the image and this segment together.
    .section .dos.header, "a"
    .ascii "K2RM"
    .word dosEntry          // where the image's entry jumps to
    .word __file_end        // bytes of this segment that the file holds
    .word __segment_end     // bytes it uses in memory: DOS's SP at entry
    .word __bss_start       // where the zeroed variables begin
    .word __text_end        // the end of the code
    .word __rodata_end      // the end of the constants
    .word __stacks_start    // where the stacks begin

// ---------------------------------------------------------------- variables
// Written before the zeroed variables are cleared, so among the initialised.
    .section .data
    .balign 4
    .globl dosEntryCs, dosEntryDs, dosEntryEs, dosEntrySs, dosEntrySp, dosCodeSegment
dosEntryCs: .word 0
dosEntryDs: .word 0
dosEntryEs: .word 0
dosEntrySs: .word 0
dosEntrySp: .word 0
dosCodeSegment: .word 0

    .section .bss
    .balign 4
    .globl dosTimerBody
dosTimerBody: .long 0       // void (*)(), set by the platform before the vector is
savedInt0D: .long 0
savedInt23: .long 0
interruptedSs: .word 0
interruptedEsp: .long 0
    .globl dosTimerBusy, dosTimerDropped
dosTimerBusy: .byte 0
    .balign 4
dosTimerDropped: .long 0    // ticks that came while the one before was still at work

// The timer handler's own stack: the interrupt may come while DOS or the BIOS
// is on a stack of its own, which may be small.
    .section .dos.stacks, "aw", @nobits
    .balign 16
timerStack: .skip 2048
timerStackTop:
    .balign 16
mainStack: .skip 8192
mainStackTop:

    .section .data
    .balign 8
gdt:
    .quad 0
    // A data segment: base 0, limit 4 GB (page granular), writable, 16-bit.
    .word 0xFFFF, 0x0000
    .byte 0x00, 0x92, 0x8F, 0x00
gdtEnd:
gdtr:
    .word gdtEnd - gdt - 1
    .long 0                 // the linear address of gdt, set at entry

    .section .rodata
no386Message:
    .ascii "KESTEL2 needs a 386 or later.\r\n$"
v86Message:
    .ascii "KESTEL2 cannot run in virtual 8086 mode: start DOS without EMM386 or another memory manager.\r\n$"

// ---------------------------------------------------------------- entry
    .section .text.dos.entry, "ax"
    .globl dosEntry
// From the image's first bytes: AX holds the segment DOS loaded the image at
// (its CS at entry), DS and ES the program segment prefix, SS:SP what the
// header asked for. Until the processor is known to be a 386, only 8086
// instructions run.
dosEntry:
    // An 8086 keeps flags bits 12-15 set, a 286 in real mode keeps them clear.
    pushf
    pop %bx
    mov %bx, %cx
    and $0x0FFF, %bx
    push %bx
    popf
    pushf
    pop %bx
    and $0xF000, %bx
    cmp $0xF000, %bx
    je no386
    or $0xF000, %cx
    push %cx
    popf
    pushf
    pop %bx
    test $0xF000, %bx
    jz no386

    // A memory manager runs DOS in virtual 8086 mode (PE set): the segment
    // limits cannot be raised there.
    smsw %bx
    test $1, %bl
    jnz inV86
    jmp is386

// Kept close to the checks: on an 8086 a conditional jump is short.
no386:
    mov $no386Message, %dx
    jmp refuse
inV86:
    mov $v86Message, %dx
refuse:
    push %cs
    pop %ds
    mov $0x09, %ah
    int $0x21
    mov $0x4C01, %ax
    int $0x21

is386:
    mov %ax, %cs:dosEntryCs
    mov %ds, %cs:dosEntryDs
    mov %es, %cs:dosEntryEs
    mov %ss, %cs:dosEntrySs
    mov %sp, %cs:dosEntrySp
    mov %cs, %cs:dosCodeSegment

    cli
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    movl $mainStackTop, %esp
    sti
    cld

    // The variables start at zero; DOS gives the memory past the file as it
    // finds it.
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xor %al, %al
    addr32 rep stosb

    xorl %eax, %eax
    mov %cs, %ax
    shll $4, %eax
    addl $gdt, %eax
    movl %eax, gdtr + 2
    calll dosRaiseLimits

    // The guard: INT 0Dh is the #GP of real mode, and IRQ 5 shares it.
    xor %ax, %ax
    mov %ax, %fs
    movl %fs:(0x0D * 4), %eax
    movl %eax, savedInt0D
    cli
    movw $gpGuard, %fs:(0x0D * 4)
    mov %cs, %fs:(0x0D * 4 + 2)
    sti

    // Ctrl+C or Ctrl+Break while DOS still reads the keyboard (the start-up,
    // before the program masks its interrupt) ends the program as DOS ends
    // it, the guard's vector given back first. DOS puts INT 23h back itself.
    mov $0x3523, %ax
    int $0x21
    mov %bx, savedInt23
    mov %es, savedInt23 + 2
    mov %cs, %ax
    mov %ax, %es
    mov $breakHandler, %dx
    mov $0x2523, %ax
    int $0x21

    // The static constructors, then the program; it ends through DOS.
    movl $__init_array_start, %ebx
1:  cmpl $__init_array_end, %ebx
    jae 2f
    calll *(%ebx)
    addl $4, %ebx
    jmp 1b
2:  calll dosMain
3:  hlt
    jmp 3b

// ---------------------------------------------------------------- limits
// Data segment limits of 4 GB for DS, ES, FS and GS, then back to real mode:
// the hidden limits stay, the bases are the real-mode ones again. SS keeps
// its 64 KB and its 16-bit stack pointer. Keeps every register and the flags.
    .section .text.dos.limits, "ax"
    .globl dosRaiseLimits
dosRaiseLimits:
    pushfw
    cli
    pushl %eax
    push %ds
    push %es
    push %fs
    push %gs
    data32 lgdt %cs:gdtr
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  mov $8, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %fs
    mov %ax, %gs
    movl %cr0, %eax
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  pop %gs
    pop %fs
    pop %es
    pop %ds
    popl %eax
    popfw
    retl

// Something reset the limits (a BIOS or XMS call that went through protected
// mode) and an access past 64 KB faulted: raise them and run the instruction
// again. A #GP in real mode pushes no error code. IRQ 5 comes here too: when
// the interrupt controller has it in service, it goes on to its own handler.
gpGuard:
    push %ax
    mov $0x0B, %al          // OCW3: read the in-service register
    out %al, $0x20
    in $0x20, %al
    test $0x20, %al
    pop %ax
    jnz 1f
    calll dosRaiseLimits
    iret
1:  ljmp *%cs:savedInt0D

breakHandler:
    calll dosRestoreGuard
    ljmp *%cs:savedInt23

    .globl dosRestoreGuard
dosRestoreGuard:
    pushl %eax
    push %fs
    xor %ax, %ax
    mov %ax, %fs
    movl %cs:savedInt0D, %eax
    cli
    movl %eax, %fs:(0x0D * 4)
    sti
    pop %fs
    popl %eax
    retl

// ---------------------------------------------------------------- timer
// The timer vector points at a far jump in the image, which comes here. The
// interrupt may come in the middle of a DOS or BIOS call, on its stack and
// with its segments: the body gets the program's segments and a stack of its
// own. The body acknowledges the interrupt and enables interrupts itself; a
// tick that comes while it is still at work is acknowledged and dropped, as
// the handler is never entered twice.
    .section .text.dos.timer, "ax"
    .globl dosTimerStub
dosTimerStub:
    cmpb $0, %cs:dosTimerBusy
    jne timerBusy
    movb $1, %cs:dosTimerBusy
    mov %ss, %cs:interruptedSs
    movl %esp, %cs:interruptedEsp
    // A load of SS holds interrupts off until after the next instruction.
    mov %cs:dosCodeSegment, %ss
    movl $timerStackTop, %esp
    pushal
    push %ds
    push %es
    push %fs
    push %gs
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    xor %ax, %ax
    mov %ax, %fs
    cld
    calll *dosTimerBody
    pop %gs
    pop %fs
    pop %es
    pop %ds
    popal
    cli
    mov %cs:interruptedSs, %ss
    movl %cs:interruptedEsp, %esp
    movb $0, %cs:dosTimerBusy
    iret
timerBusy:
    push %ax
    mov $0x20, %al
    out %al, $0x20
    pop %ax
    addl $1, %cs:dosTimerDropped
    iret

// ---------------------------------------------------------------- INT n
// void dosSoftwareInterrupt(DosRegs* regs, uint32_t vector): INT vector with
// AX, BX, CX, DX, SI, DI, BP, DS and ES from regs, and all of them and the
// flags back into it.
    .section .text.dos.interrupt, "ax"
    .globl dosSoftwareInterrupt
dosSoftwareInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    push %fs
    push %gs
    movl 24(%esp), %esi     // regs
    movb 28(%esp), %al      // vector
    movb %al, intInstruction + 1
    jmp 1f                  // the changed instruction is fetched afresh
1:  pushl %esi
    pushw 14(%esi)          // ds, loaded last
    mov 16(%esi), %es
    mov 0(%esi), %ax
    mov 2(%esi), %bx
    mov 4(%esi), %cx
    mov 6(%esi), %dx
    mov 10(%esi), %di
    mov 12(%esi), %bp
    mov 8(%esi), %si
    pop %ds
intInstruction:
    int $0x21               // its vector is the one asked for
    pushfw
    push %es
    push %ds
    push %si
    push %ax
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    pop %ax
    movl 8(%esp), %esi
    mov %ax, 0(%esi)
    mov %bx, 2(%esi)
    mov %cx, 4(%esi)
    mov %dx, 6(%esi)
    mov %di, 10(%esi)
    mov %bp, 12(%esi)
    pop %ax
    mov %ax, 8(%esi)        // si
    pop %ax
    mov %ax, 14(%esi)       // ds
    pop %ax
    mov %ax, 16(%esi)       // es
    pop %ax
    mov %ax, 18(%esi)       // flags
    addl $4, %esp
    pop %gs
    pop %fs
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
    .section .note.GNU-stack, "", @progbits

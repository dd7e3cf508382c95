// x86-64 System V: the trampoline of slot i loads i into r11 (not an
// argument register) and jumps to the common tail, which saves every
// argument register, asks pelo7_gl_trampoline_target for the slot's
// function, restores the registers and the stack as the caller left them
// (arguments on the stack stay in place) and jumps there.
    .text
    .globl pelo7_gl_trampolines
    .hidden pelo7_gl_trampolines
    .type pelo7_gl_trampolines, @function
    .p2align 4
pelo7_gl_trampolines:
    .set slot, 0
    .rept 4096
    .p2align 4
    movl $slot, %r11d
    jmp trampoline_tail
    .set slot, slot + 1
    .endr
    .size pelo7_gl_trampolines, . - pelo7_gl_trampolines

    .p2align 4
    .type trampoline_tail, @function
trampoline_tail:
    pushq %rbp
    movq %rsp, %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movdqu %xmm0, 64(%rsp)
    movdqu %xmm1, 80(%rsp)
    movdqu %xmm2, 96(%rsp)
    movdqu %xmm3, 112(%rsp)
    movdqu %xmm4, 128(%rsp)
    movdqu %xmm5, 144(%rsp)
    movdqu %xmm6, 160(%rsp)
    movdqu %xmm7, 176(%rsp)
    movl %r11d, %edi
    call pelo7_gl_trampoline_target@PLT
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqu 64(%rsp), %xmm0
    movdqu 80(%rsp), %xmm1
    movdqu 96(%rsp), %xmm2
    movdqu 112(%rsp), %xmm3
    movdqu 128(%rsp), %xmm4
    movdqu 144(%rsp), %xmm5
    movdqu 160(%rsp), %xmm6
    movdqu 176(%rsp), %xmm7
    leave
    testq %r11, %r11
    jz 1f
    jmp *%r11
1:
    xorl %eax, %eax
    pxor %xmm0, %xmm0
    ret
    .size trampoline_tail, . - trampoline_tail

    .section .note.GNU-stack, "", @progbits

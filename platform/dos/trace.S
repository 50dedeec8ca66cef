/* The single-step trace of an interrupt's handler chain, for the stealth bypass.
 *
 * extern "C" int32_t DosTraceChain(uint32_t vector, uint32_t function, uint32_t target,
 *                                  uint32_t max);
 * Calls the handler of vector as an interrupt, with AH = function and the trap flag set, so
 * that TraceTrap (interrupt 01h) sees every instruction it runs: each that begins a run in a
 * new segment (not the program's own code segment) is recorded, (offset, segment), in
 * TraceEntries; the first in the target segment ends the trace before it runs.  Answers the
 * number recorded, or -1 when more than max segments came first.  The record lives here in
 * the code segment, where TraceTrap reaches it whatever DS the traced code has loaded.       */
        .code16
        .section .text.trace,"ax",@progbits

        .globl  TraceEntries
        .balign 4
TraceEntries:   .space  4 * 48
TraceCount:     .word   0
TraceMax:       .word   0
TraceLast:      .word   0               /* segment of the last entry */
TraceOwn:       .word   0               /* the program's code segment */
TraceTarget:    .word   0
TraceOverflow:  .word   0
TraceHandler:   .word   0, 0            /* the vector's handler: offset, segment */
TraceOld01:     .word   0, 0            /* interrupt 01h's handler before the trace */
TraceResumeAt:  .word   TraceResume, 0
TraceSS:        .word   0
TraceESP:       .long   0

        .globl  DosTraceChain
DosTraceChain:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushfw                          /* the caller's flags, put back at the end */
        cli
        movw    $0, %cs:TraceCount
        movw    $0, %cs:TraceOverflow
        movw    %cs, %ax
        movw    %ax, %cs:TraceOwn
        movw    %ax, %cs:TraceResumeAt+2
        movw    16(%ebp), %ax
        movw    %ax, %cs:TraceTarget
        movw    20(%ebp), %ax
        movw    %ax, %cs:TraceMax
        xorw    %ax, %ax
        movw    %ax, %fs                /* the interrupt table */
        movzbw  8(%ebp), %bx
        shlw    $2, %bx
        movw    %fs:(%bx), %ax
        movw    %ax, %cs:TraceHandler
        movw    %fs:2(%bx), %ax
        movw    %ax, %cs:TraceHandler+2
        movw    %fs:4, %ax
        movw    %ax, %cs:TraceOld01
        movw    %fs:6, %ax
        movw    %ax, %cs:TraceOld01+2
        movw    $TraceTrap, %fs:4
        movw    %cs, %fs:6
        movw    %ss, %cs:TraceSS
        movl    %esp, %cs:TraceESP
        movb    12(%ebp), %ah           /* the function */
        /* As an interrupt: the flags (with the trap flag, for the handler's return), then a
         * far call, with the trap flag set from here on. */
        pushfw
        popw    %dx
        orw     $0x0100, %dx
        pushw   %dx
        pushw   %dx
        popfw
        lcallw  *%cs:TraceHandler
TraceResume:
        /* Here when the chain returned, or from TraceTrap when the trace ended: the trap flag
         * off, and the stack as it was before the call. */
        cli
        pushfw
        popw    %dx
        andw    $0xFEFF, %dx
        pushw   %dx
        popfw
        movw    %cs:TraceSS, %ss
        movl    %cs:TraceESP, %esp
        xorw    %ax, %ax
        movw    %ax, %fs
        movw    %cs:TraceOld01, %ax
        movw    %ax, %fs:4
        movw    %cs:TraceOld01+2, %ax
        movw    %ax, %fs:6
        popfw
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        movzwl  %cs:TraceCount, %eax
        cmpw    $0, %cs:TraceOverflow
        je      1f
        movl    $-1, %eax
1:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* Interrupt 01h, after each traced instruction, with interrupts disabled.  The frame: bp, then
 * ip, cs and the flags of the instruction about to run. */
TraceTrap:
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        pushw   %bx
        movw    4(%bp), %ax
        cmpw    %cs:TraceOwn, %ax
        je      9f
        cmpw    $0, %cs:TraceCount
        je      1f
        cmpw    %cs:TraceLast, %ax
        je      9f
1:      movw    %cs:TraceCount, %bx
        cmpw    %cs:TraceMax, %bx
        jae     7f
        shlw    $2, %bx
        movw    %ax, %cs:TraceEntries+2(%bx)
        movw    %ax, %cs:TraceLast
        movw    2(%bp), %ax
        movw    %ax, %cs:TraceEntries(%bx)
        incw    %cs:TraceCount
        movw    %cs:TraceLast, %ax
        cmpw    %cs:TraceTarget, %ax
        je      8f
9:      popw    %bx
        popw    %ax
        popw    %bp
        iretw
7:      movw    $1, %cs:TraceOverflow
        /* The end of the trace: nothing of the target runs; back behind the call, whose
         * stack TraceResume puts back. */
8:      ljmpw   *%cs:TraceResumeAt

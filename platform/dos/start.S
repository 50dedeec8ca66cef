/* The program's first instructions.  The loader has set CS:IP to _start and SS:SP to the top
 * of the data segment (both from the MZ header that small.ld writes); DS and ES hold the
 * segment of the program segment prefix.                                                    */
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        cli
        movw    %ds, %bx                /* the program segment prefix */
        movw    %ss, %ax                /* the data segment */
        movw    %ax, %ds
        movw    %ax, %es
        movl    $__stack_top, %esp      /* the whole of ESP: compiled code addresses with it */
        sti
        movw    %ax, %cs:DataSegment    /* for the interrupt entries */
        cld
        /* DOS does not clear the memory beyond the file. */
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        rep stosb
        movw    %bx, ProgramSegmentPrefix       /* only now: it lives in .bss */
        xorl    %ebp, %ebp
        calll   DosStart
        movw    $0x4CFF, %ax            /* DosStart does not return */
        int     $0x21

        .globl  DataSegment
        .balign 2
DataSegment:
        .word   0

        .section .bss
        .globl  ProgramSegmentPrefix
        .balign 2
ProgramSegmentPrefix:
        .space  2

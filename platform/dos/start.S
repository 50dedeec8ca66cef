/* The program's first instructions.  The loader has set CS:IP to _start and SS:SP to the top
 * of the data segment (both from the MZ header that small.ld writes); DS and ES hold the
 * segment of the program segment prefix.                                                    */
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        /* The processor first, in instructions an 8086 runs: bits 12-15 of FLAGS are always
         * set on an 8086 or 80186 and always clear on an 80286 in real mode; a 386 lets a
         * program change them. */
        pushfw
        popw    %ax
        movw    %ax, %cx                /* the flags as they were */
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno386                 /* 8086, 80186 */
        movw    %cx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0xF000, %ax
        .globl  CpuCheckBranch          /* the verdict, for the DOSBox tests */
CpuCheckBranch:
        jnz     .L386                   /* a short jump: an 8086 has no other conditional one */
.Lno386:                                /* 8086, 80186, 80286: standard error, status 3 */
        pushw   %cs
        popw    %ds
        movw    $0x4000, %ax
        movw    $2, %bx
        movw    $CpuMessageEnd - CpuMessage, %cx
        movw    $CpuMessage, %dx
        int     $0x21
        movw    $0x4C03, %ax
        int     $0x21
        /* From here on, 386 instructions. */
        .globl  Start386
Start386:
.L386:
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

CpuMessage:
        .ascii  "Kestrum needs an 80386 or later.\r\n"
CpuMessageEnd:

        .section .bss
        .globl  ProgramSegmentPrefix
        .balign 2
ProgramSegmentPrefix:
        .space  2

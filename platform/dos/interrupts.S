/* Interrupt entries for the program's handler routines, and far calls to other handlers.
 *
 * Each of the 16 entries pushes its number and joins the common path, which saves every
 * register, loads DS and ES with the data segment, moves to the program's interrupt stack
 * unless it already runs on the data segment's stack (a nested interrupt, or one that
 * interrupted the program itself), and calls
 *     extern "C" void DosInterrupt(uint32_t frameSegment, uint32_t frameOffset);
 * with the address of the saved registers.  The frame, from its lowest address:
 *     edi esi ebp esp ebx edx ecx eax (pushal), gs fs es ds, entry number, ip cs flags
 * DosInterrupt may change the saved registers; they are restored from the frame, and the
 * entry returns from the interrupt.                                                          */
        .code16
        .section .text.interrupts,"ax",@progbits

        .globl  DosInterruptEntries
        .balign 8
DosInterruptEntries:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        .balign 8
        .byte   0x6A, \n                /* pushw $n */
        jmp     InterruptCommon
        .endr

InterruptCommon:
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushal
        movw    %cs:DataSegment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %bx
        movl    %esp, %edx              /* the interrupted stack, as it is now */
        movzwl  %sp, %esi               /* the frame's offset */
        cmpw    %ax, %bx
        je      1f
        movw    %ax, %ss                /* no interrupt comes between these two */
        movl    $InterruptStackTop, %esp
        jmp     2f
1:      movzwl  %sp, %esp
2:      pushl   %edx
        movzwl  %bx, %ebx
        pushl   %ebx
        cld
        pushl   %esi
        pushl   %ebx
        calll   DosInterrupt
        addl    $8, %esp
        popl    %ebx
        popl    %edx
        movw    %bx, %ss
        movl    %edx, %esp
        popal
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        addw    $2, %sp                 /* the entry number */
        iretw

/* extern "C" void DosCallFar(uint32_t offset, uint32_t segment);
 * Calls the routine at segment:offset as an interrupt handler: flags, then a far call.      */
        .globl  DosCallFar
DosCallFar:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   16-4(%ebp)              /* segment: 12(%ebp) */
        pushw   8(%ebp)                 /* offset */
        pushfw
        cli                             /* as an interrupt enters its handler */
        lcallw  *%ss:2(%esp)
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* extern "C" void DosCallFarRegisters(Registers* registers, uint32_t offset, uint32_t segment);
 * The same with the registers of the record (ax bx cx dx si di bp ds es flags, 16 bits each),
 * which come back as the handler left them.                                                 */
        .globl  DosCallFarRegisters
DosCallFarRegisters:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushfw
        movl    8(%ebp), %edi
        pushw   16(%ebp)                /* the handler's segment */
        pushw   12(%ebp)                /* and offset: the far address at 0(%esp) */
        pushl   %edi                    /* the record: far address at 4(%esp) */
        pushw   18(%edi)                /* the flags the handler's iret restores: at 6 */
        pushw   14(%edi)                /* ds: far address at 8 */
        movw    0(%edi), %ax
        movw    2(%edi), %bx
        movw    4(%edi), %cx
        movw    6(%edi), %dx
        movw    8(%edi), %si
        movw    12(%edi), %bp
        movw    16(%edi), %es
        movw    10(%edi), %di
        popw    %ds                     /* far address at 6 */
        cli
        lcallw  *%ss:6(%esp)
        pushfw
        pushw   %ds
        pushw   %di
        movw    %cs:DataSegment, %di
        movw    %di, %ds
        movl    6(%esp), %edi           /* di(0) ds(2) flags(4) record(6) */
        movw    %ax, 0(%edi)
        movw    %bx, 2(%edi)
        movw    %cx, 4(%edi)
        movw    %dx, 6(%edi)
        movw    %si, 8(%edi)
        movw    %bp, 12(%edi)
        movw    %es, 16(%edi)
        popw    10(%edi)
        popw    14(%edi)
        popw    18(%edi)
        addl    $8, %esp                /* the record and the far address */
        popfw
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .bss
        .balign 16
InterruptStack:
        .space  1536
InterruptStackTop:

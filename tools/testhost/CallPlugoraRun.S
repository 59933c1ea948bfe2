# unsigned CallPlugoraRun(void* entry, HWND window)   (cdecl, i386)
        .text
        .globl  _CallPlugoraRun
_CallPlugoraRun:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ecx          # entry
        movl    24(%esp), %eax          # window, passed in EAX
        movl    %esp, saved_esp
        pushl   $0x0BADF00D             # garbage where a stack argument would be
        pushl   $0xDEADBEEF
        movl    $0x1B1B1B1B, %ebx
        movl    $0x5E5E5E5E, %esi
        movl    $0xD1D1D1D1, %edi
        movl    $0xB9B9B9B9, %ebp
        call    *%ecx
        addl    $8, %esp
        xorl    %eax, %eax
        cmpl    $0x1B1B1B1B, %ebx
        je      1f
        orl     $1, %eax
1:      cmpl    $0x5E5E5E5E, %esi
        je      2f
        orl     $2, %eax
2:      cmpl    $0xD1D1D1D1, %edi
        je      3f
        orl     $4, %eax
3:      cmpl    $0xB9B9B9B9, %ebp
        je      4f
        orl     $8, %eax
4:      cmpl    saved_esp, %esp
        je      5f
        orl     $16, %eax
5:      movl    saved_esp, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .data
        .align 4
saved_esp:
        .long   0

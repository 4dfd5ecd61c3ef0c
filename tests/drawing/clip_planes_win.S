# The game's clip-plane code as the drawing tests' own executable carries it, so
# that the signatures of the clip-plane count and array find this program's two
# variables. Never called.

    .text
    .p2align 4
    .globl tsnClipPlaneCode
tsnClipPlaneCode:
    .byte 0x48, 0x8D, 0x0D                    # lea rcx, [the assertion's text]
    .long tsnClipPlaneText - (. + 4)
    .byte 0xE8, 0x00, 0x00, 0x00, 0x00        # call
    .byte 0x8B, 0x05                          # mov eax, [count]
    .long tsnClipPlaneCount - (. + 4)
    .byte 0x85, 0xC0, 0x74, 0x20, 0x8B, 0xC8
    .byte 0x48, 0x8B, 0x05                    # mov rax, [array]
    .long tsnClipPlaneArray - (. + 4)
    .byte 0xF3, 0x0F, 0x0F, 0x11, 0x44, 0xC8, 0xF8
    .byte 0xF3, 0x0F, 0x0F, 0x11, 0x4C, 0xC8, 0xFC
    .byte 0xC3

    .section .rdata,"dr"
tsnClipPlaneText:
    .asciz "!ISNAN(zFar)"

    .data
    .p2align 3
    .globl tsnClipPlaneCount, tsnClipPlaneArray
tsnClipPlaneCount:
    .long 0
    .long 0
tsnClipPlaneArray:
    .quad 0

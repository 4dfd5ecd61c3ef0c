# Code and data that the process tests find in their own executable: the bytes of
# chosen signature records, a referenced text, a const table of functions, and
# functions that already start with a jump. Nothing here is called except the
# functions of the table and the call target.

# The prologue the simulated host's hook engine relocates: two long nops.
.macro HOOKABLE_PROLOGUE
    .byte 0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00
    .byte 0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00
.endm

    .text

# Record 5: the agent effect function is found by its prologue.
    .p2align 4
    .globl tsnChosenAgentEffect
tsnChosenAgentEffect:
    .byte 0x40, 0x53, 0x57, 0x41, 0x56, 0x48, 0x83, 0xEC, 0x30, 0x49, 0x8B, 0xF9, 0x4D, 0x8B, 0xF0
    .byte 0x48, 0x8B, 0xDA, 0x48, 0x85, 0xD2, 0x75, 0x09, 0x4D, 0x85, 0xC9
    .byte 0xC3

# Record 22: the TLS read of the context pointer; the result is the operand of
# the mov edx. Its mov ecx reads this executable's own TLS index.
    .p2align 4
    .globl tsnChosenContextOffset, tsnChosenContextOffsetOperand
tsnChosenContextOffset:
    .byte 0x8B, 0x0D
    .long _tls_index - (. + 4)
    .byte 0x65, 0x48, 0x8B, 0x04, 0x25, 0x58, 0x00, 0x00, 0x00
    .byte 0xBA
tsnChosenContextOffsetOperand:
    .long 0x40
    .byte 0x48, 0x8B, 0x04, 0xC8, 0x48, 0x8B, 0x04, 0x02, 0xC3

# Record 24: a lea of the text, then 9 bytes after its displacement a call,
# whose target is the result.
    .p2align 4
    .globl tsnChosenAgentViews, tsnChosenAgentViewsTarget
tsnChosenAgentViews:
    .byte 0x48, 0x8D, 0x15
    .long tsnChosenAgentViewsText - (. + 4)
    .byte 0x0F, 0x1F, 0x44, 0x00, 0x00
    .byte 0xE8
    .long tsnChosenAgentViewsTarget - (. + 4)
    .byte 0xC3
    .p2align 4
tsnChosenAgentViewsTarget:
    .byte 0x31, 0xC0, 0xC3

# Functions of the table: each returns its number after the hookable prologue.
    .p2align 4
    .globl tsnChosenListedOnce
tsnChosenListedOnce:
    HOOKABLE_PROLOGUE
    .byte 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3
    .p2align 4
    .globl tsnChosenListedTwice
tsnChosenListedTwice:
    HOOKABLE_PROLOGUE
    .byte 0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3

# Functions someone else already hooked: each starts with a jump.
    .p2align 4
    .globl tsnChosenJumpNear, tsnChosenJumpShort, tsnChosenJumpIndirect
tsnChosenJumpNear:
    .byte 0xE9, 0x00, 0x00, 0x00, 0x00, 0xC3
    .p2align 4
tsnChosenJumpShort:
    .byte 0xEB, 0x00, 0xC3
    .p2align 4
tsnChosenJumpIndirect:
    .byte 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00
    .quad tsnChosenAgentViewsTarget

    .section .rdata,"dr"
tsnChosenAgentViewsText:
    .asciz "ViewAdvanceAgentView"

# A const function table: one function listed once, one listed twice.
    .p2align 3
    .globl tsnChosenTable
tsnChosenTable:
    .quad tsnChosenListedOnce
    .quad tsnChosenListedTwice
    .quad tsnChosenListedTwice

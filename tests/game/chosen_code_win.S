# Code and data that the process tests find in their own executable: the bytes of
# chosen signature records, a referenced text, a const table of functions, and
# functions that already start with a jump. Nothing here is called except the
# functions of the tables, the call target, and the game functions that hand on
# to the test's fakes (effect, ground effect, agent effect, dispatch).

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
# Runnable: whichever way its jne goes, it lands on an epilogue that hands every
# argument on to the test's fake agent-effect function.
    .byte 0x40, 0x53, 0x57, 0x41, 0x56, 0x48, 0x83, 0xEC, 0x30, 0x49, 0x8B, 0xF9, 0x4D, 0x8B, 0xF0
    .byte 0x48, 0x8B, 0xDA, 0x48, 0x85, 0xD2, 0x75, 0x09, 0x4D, 0x85, 0xC9
    .byte 0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00
    .byte 0x48, 0x83, 0xC4, 0x30, 0x41, 0x5E, 0x5F, 0x5B
    jmp tsnFakeGameAgentEffect

# Its address for the tests, so that no pointer to it lands in .rdata beside the
# effect system's table (a second one would make its slot ambiguous).
    .p2align 4
    .globl tsnChosenAgentEffectAddress
tsnChosenAgentEffectAddress:
    leaq tsnChosenAgentEffect(%rip), %rax
    ret

# Record 3: the effect function is the function that refers to the wide text.
    .p2align 4
    .globl tsnChosenEffect
    .def tsnChosenEffect; .scl 2; .type 32; .endef
    .seh_proc tsnChosenEffect
tsnChosenEffect:
    .seh_endprologue
    jmp tsnFakeGameEffect
    .byte 0x48, 0x8D, 0x15
    .long tsnChosenEffectText - (. + 4)
    ret
    .seh_endproc

# Record 4: the ground effect function starts 54 bytes before its pattern, with
# the prologue the simulated host can hook.
    .p2align 4
    .globl tsnChosenGroundEffect
tsnChosenGroundEffect:
    HOOKABLE_PROLOGUE
    jmp tsnFakeGameGroundEffect
    .fill 33, 1, 0xCC
    .byte 0x8B, 0x57, 0x02, 0x48, 0x8B, 0x88, 0xE0, 0x00, 0x00, 0x00, 0x48, 0x8B, 0x01, 0xFF, 0x90, 0x28
    .byte 0x01, 0x00, 0x00, 0x4C, 0x8B, 0xE0, 0x48, 0x85, 0xC0, 0x75, 0x00, 0x41, 0xB8, 0x8B, 0x03, 0x00, 0x00

# Records 26 and 27: the event dispatch's register and unregister functions, each
# a function that refers to the handler-table assertion; both hand on to the
# test's fakes.
    .p2align 4
    .globl tsnChosenRegister
    .def tsnChosenRegister; .scl 2; .type 32; .endef
    .seh_proc tsnChosenRegister
tsnChosenRegister:
    .seh_endprologue
    jmp tsnFakeRegister
    .byte 0x48, 0x8D, 0x15
    .long tsnChosenHandlerText - (. + 4)
    .fill 12, 1, 0x90
    .byte 0xBA, 0x68, 0x00, 0x00, 0x00
    ret
    .fill 8, 1, 0xCC
    .seh_endproc

    .p2align 4
    .globl tsnChosenUnregister
    .def tsnChosenUnregister; .scl 2; .type 32; .endef
    .seh_proc tsnChosenUnregister
tsnChosenUnregister:
    .seh_endprologue
    jmp tsnFakeUnregister
    .byte 0x48, 0x8D, 0x15
    .long tsnChosenHandlerText - (. + 4)
    .fill 5, 1, 0x90
    .byte 0x48, 0xC1, 0xE3, 0x05
    ret
    .fill 8, 1, 0xCC
    .seh_endproc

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
tsnChosenHandlerText:
    .asciz "id < arrsize(m_handler)"
    .p2align 1
tsnChosenEffectText:
    .short 0x44, 0x69, 0x64, 0x20, 0x6e, 0x6f, 0x74, 0x20, 0x63, 0x72, 0x65, 0x61, 0x74, 0x65, 0x20, 0x65, 0x66, 0x66, 0x65, 0x63, 0x74, 0x20, 0x66, 0x6f, 0x72, 0x20, 0x45, 0x66, 0x66, 0x65, 0x63, 0x74, 0x44, 0x65, 0x66, 0x20, 0x27, 0x25, 0x73, 0x27, 0

# The effect system's table: the effect and agent-effect functions, once each.
    .p2align 3
    .globl tsnChosenEffectSystem
tsnChosenEffectSystem:
    .quad tsnChosenEffect
    .quad tsnChosenAgentEffect

# A const function table: one function listed once, one listed twice.
    .p2align 3
    .globl tsnChosenTable
tsnChosenTable:
    .quad tsnChosenListedOnce
    .quad tsnChosenListedTwice
    .quad tsnChosenListedTwice

#pragma once

// Every copy of the squad must reach the same judgements from the same closed
// step, bit for bit: fused multiply-adds would round differently from the copies
// built without them. Each file whose arithmetic the squad agrees on includes this.
#if defined(__FMA__) || defined(__FMA4__)
#error "build for plain x86-64: the squad's copies agree only without fused multiply-add"
#endif

// The processor's wide-register state, made clean before plain SSE work.
//
// Code that uses AVX and returns without `vzeroupper` leaves the upper halves
// of the vector registers marked in use. Until they are cleared, every
// non-VEX SSE instruction on recent Intel processors waits on and merges
// those upper halves: the chain and the strokes, compiled for plain x86-64,
// then run up to three times slower (a card painted after Qt has started:
// 340 ms of CPU instead of 110 on one thread). A thread inherits the state
// of the thread that starts it. The painting loops therefore clear the state
// where they begin; the values in the registers' lower halves are untouched,
// and nothing else changes.
#pragma once

namespace greetcard {

// Clears the upper halves of the vector registers where the processor has
// AVX (`vzeroupper`); does nothing elsewhere. Costs a few cycles.
void clearWideRegisterState() noexcept;

}  // namespace greetcard

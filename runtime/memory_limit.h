// A ceiling on the program's memory, so that a script that allocates without end fails
// with Lua's memory error instead of the kernel's out-of-memory killer ending the program
// (and the text in its window), or the whole machine first slowing down.
#pragma once

// Lowers the soft address-space limit (RLIMIT_AS) to half of the machine's memory, but not
// below 1 GiB: far more than the toolkit's start-up and real scripts need. A lower limit
// already in force (prlimit, ulimit -v) is kept; the limit is never raised. Builds with the
// address sanitizer keep no limit: its shadow memory reserves terabytes of address space.
void LimitMemory();

// How long a test waits for something done at another's pace (a process, a display server,
// the toolkit's event loop) before it gives up: a sanitizer build on a machine busy with
// other builds runs many times slower than alone. A wait polls, and ends as soon as what
// it waits for has happened, so the bound costs nothing when all goes well. The
// end-to-end scripts have theirs in e2e/lib.sh.
#pragma once

#include <chrono>

inline constexpr std::chrono::seconds testPatience{120};
// The same in milliseconds, as the toolkit's waits (QTest::qWaitFor and the like) take it.
inline constexpr int testPatienceMs = int(std::chrono::milliseconds(testPatience).count());

// Whether the process has the memory to start the toolkit at all.
#pragma once

#include <string>

// Why the program cannot start under the address-space or data limit it was given, in one
// line; empty when it can. Below about 110 MiB of address space the toolkit fails in ways
// that cannot be caught: a thread that cannot be made leaves it waiting forever on the
// accessibility bus, or an allocation failure aborts it in a library.
std::string StartupMemoryProblem();

#pragma once
// Whether this CPU, and the system on it, runs the wider instruction sets
// that a few signal-path files are built with. Each such file is chosen once
// at set-up and gives the bits of its SSE2 form, so the answer decides speed
// only. Include it only from files built for the x86-64 baseline.

namespace Larkvane {

// __builtin_cpu_init first: harmless when done already, and needed when the
// first caller runs before the library's own initialisation (a static
// constructor).
inline bool cpuRunsAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

inline bool cpuRunsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace Larkvane

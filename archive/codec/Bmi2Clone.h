#pragma once
// The LZ decoders' symbol loops shift by variable counts at every step; where the processor has
// BMI2, a clone of such a loop built for that shifts in one instruction instead of three. Not
// under ThreadSanitizer: the clone's resolver runs at load time, before its runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define GETSOURCE_WITH_BMI2_CLONE __attribute__((target_clones("bmi2", "default")))
#else
#define GETSOURCE_WITH_BMI2_CLONE
#endif

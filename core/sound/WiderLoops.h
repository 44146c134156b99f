#ifndef TONECAST_CORE_SOUND_WIDERLOOPS_H
#define TONECAST_CORE_SOUND_WIDERLOOPS_H

// Marks a function of plain loops over a recording's samples to be built
// twice on x86-64, for the processors of the last decade (AVX2) and for any,
// the program taking the one the processor runs when it starts.  The loops
// are of whole numbers and the source is one, so both give the same
// results (the tone generator's kernels, written apart for each processor,
// are chosen and tested one by one instead).  Free functions only:
// Clang clones no member defined outside its class.  Not under
// ThreadSanitizer, whose instrumented choice runs before it is ready.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TONECAST_THREAD_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TONECAST_THREAD_SANITIZER
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TONECAST_THREAD_SANITIZER)
#define TONECAST_WIDER_LOOPS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TONECAST_WIDER_LOOPS
#endif

#endif

// AddressSanitizer.hpp
//
// Whether this test program is built with AddressSanitizer, whichever compiler built it: gcc says
// so with __SANITIZE_ADDRESS__, clang (before 17) only through __has_feature. The memory checks
// read the sanitizer's own count of live allocations, and leave wider margins for its quarantine.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SKARVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKARVO_ADDRESS_SANITIZER 1
#endif
#endif

#pragma once

// True when the program is built with AddressSanitizer or ThreadSanitizer: their allocators
// stand in for the C library's, and their leak and race checks want the whole teardown run.
constexpr bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

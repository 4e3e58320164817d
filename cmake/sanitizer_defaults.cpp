// Built into every program of an AddressSanitizer or ThreadSanitizer build (see
// LumidorOptions.cmake): defaults of the sanitizer runtime that the environment's options may
// still override.
//
// The sanitizer runtime of GCC 12 notes where each dynamic TLS block lies as __tls_get_addr
// hands it out. A block that starts 16 bytes into a page is taken for one of an old glibc, and
// the two words before it (an allocator chunk header, or the end of the previous block) are
// read as the block's address and size. This glibc takes those blocks from malloc, so now and
// then one starts there by chance: the JPEG library behind Qt's image plugin has one in each
// thread that decodes a picture. The leak check at exit then scans the made-up range and its
// stop-the-world thread dies ("Tracer caught signal 11", "LeakSanitizer has encountered a
// fatal error"); ThreadSanitizer clears the shadow of the made-up range, and dies when it
// cannot map it ("ThreadSanitizer failed to allocate"). Without the interception the leak
// check still reaches those blocks, and what they point to, through the heap, and
// ThreadSanitizer's allocator gives them fresh shadow as it hands them out.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

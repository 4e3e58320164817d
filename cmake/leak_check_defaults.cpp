// Built into every program of an AddressSanitizer build (see LumidorOptions.cmake): defaults
// of the leak check at exit that the environment's LSAN_OPTIONS may still override.
//
// The sanitizer runtime of GCC 12 notes where each dynamic TLS block lies as __tls_get_addr
// hands it out. A block that starts 16 bytes into a page is taken for one of an old glibc,
// and the two words before it (the allocator's own chunk header here) are read as the block's
// address and size. This glibc takes those blocks from malloc, so about one in 128 starts
// there by chance (the JPEG library behind Qt's image plugin has one in the thread that
// decodes a picture); the check at exit then scans the made-up range and its stop-the-world
// thread dies: "Tracer caught signal 11", "LeakSanitizer has encountered a fatal error".
// Without the interception the check still reaches those blocks, and what they point to,
// through the heap.
extern "C" const char *__lsan_default_options()
{
    return "intercept_tls_get_addr=0";
}

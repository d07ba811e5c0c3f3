/* libsodium's start-up for the RAM disk's subset of it (sodium-build).
 * libsodium's own picks the fastest of several implementations of each
 * primitive and seeds its random numbers; the subset holds one portable
 * implementation of each, chosen when it is compiled, and draws no random
 * numbers, so there is nothing to do. A call against the API's rules
 * (a hash length out of range, say) ends the program, as libsodium's own
 * handler does when none is set. */
#include <stdlib.h>

#include <sodium/core.h>

int sodium_init(void)
{
    return 0;
}

void sodium_misuse(void)
{
    abort();
}

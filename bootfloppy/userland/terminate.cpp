// The C++ library's own handler for an exception that nothing caught
// names the exception's type, and carries a 50 KB demangler to do so.
// The installer catches what it throws; should one escape all the same,
// this says so in fewer bytes, and the program ends as it would have.
#include <cstdio>
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    fputs("terminate called: an exception was not caught\n", stderr);
    abort();
}

} // namespace __gnu_cxx

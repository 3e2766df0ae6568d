// The setup program's terminate handler. The C++ runtime's default one
// prints the uncaught exception's type, unmangled, to the standard error
// stream: a windowed program has none to read, and the name decoder alone
// is some 46 KB of the setup program. Defining the handler here keeps the
// runtime's copy out of the link; the program ends as it would have, by
// abort().
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

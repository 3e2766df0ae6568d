// The setup program's own copies of the C++ runtime's error throwers
// (std::__throw_length_error and the like, which the containers, strings
// and threads call when they fail). The runtime's copies build a
// std::length_error, std::out_of_range or std::system_error, whose messages
// are reference-counted strings and system error texts: with them came a
// second string class, its stream and random-device helpers and the error
// categories, some 60 KB of the program. Here each throws an exception with
// the same meaning to every handler in the program: std::bad_alloc (and its
// array form) as before, and for the rest one std::exception that carries
// the runtime's message. The program catches std::bad_alloc and
// std::exception, never the narrower types. Only KVSETUP.EXE links this
// file; the qstpkg library keeps the runtime's own throwers.
#include <bits/functexcept.h>

#include <exception>
#include <new>
#include <typeinfo>

namespace {

class RuntimeFault : public std::exception {
public:
    explicit RuntimeFault(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* message) { throw RuntimeFault(message); }
void __throw_domain_error(const char* message) { throw RuntimeFault(message); }
void __throw_invalid_argument(const char* message) { throw RuntimeFault(message); }
void __throw_length_error(const char* message) { throw RuntimeFault(message); }
void __throw_out_of_range(const char* message) { throw RuntimeFault(message); }
// The format's arguments (the index and the size) are left out of the text.
void __throw_out_of_range_fmt(const char* format, ...) { throw RuntimeFault(format); }
void __throw_runtime_error(const char* message) { throw RuntimeFault(message); }
void __throw_range_error(const char* message) { throw RuntimeFault(message); }
void __throw_overflow_error(const char* message) { throw RuntimeFault(message); }
void __throw_underflow_error(const char* message) { throw RuntimeFault(message); }
void __throw_system_error(int) { throw RuntimeFault("system error"); }

}  // namespace std

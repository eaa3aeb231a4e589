// The setup's C++ runtime where the library's would throw: it is built without
// exceptions, so running out of memory or breaking a container's precondition ends the
// process, as an uncaught exception did before. new (std::nothrow) still answers null,
// which the payload's workers rely on to leave their blocks to the others.
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void fail() { std::abort(); }

void* allocate(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }

void* allocateOrFail(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) fail();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrFail(size); }
void* operator new[](std::size_t size) { return allocateOrFail(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Every handler of the library's member that holds them, so that the member (and the
// exception runtime, classes and string code it brings) is never linked.
namespace std {
void __throw_bad_exception() { fail(); }
void __throw_bad_alloc() { fail(); }
void __throw_bad_array_new_length() { fail(); }
void __throw_bad_cast() { fail(); }
void __throw_bad_typeid() { fail(); }
void __throw_logic_error(const char*) { fail(); }
void __throw_domain_error(const char*) { fail(); }
void __throw_invalid_argument(const char*) { fail(); }
void __throw_length_error(const char*) { fail(); }
void __throw_out_of_range(const char*) { fail(); }
void __throw_out_of_range_fmt(const char*, ...) { fail(); }
void __throw_runtime_error(const char*) { fail(); }
void __throw_range_error(const char*) { fail(); }
void __throw_overflow_error(const char*) { fail(); }
void __throw_underflow_error(const char*) { fail(); }
void __throw_bad_function_call() { fail(); }  // the only one of its member that is used
}  // namespace std

// The verbose terminate handler pulls in a demangler the setup never needs.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// A broken container precondition where the library's assertions are on (GCC 13 and later):
// the library's own report would bring in stdio.
namespace std {
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept { std::abort(); }
}  // namespace std

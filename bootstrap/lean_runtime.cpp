// Small stand-ins for three pieces of the static C and C++ runtimes that the
// bootstrap would otherwise carry in front of every package, each larger
// than a good part of the bootstrap's own code:
//   - the thread primitives through which the C++ runtime guards its
//     exception tables, its thread-local data and the first initialisation
//     of function-local statics (the POSIX threads library, about 32 KB),
//     done here with their Win32 equivalents;
//   - the allocation operators: the library's nothrow new is built on the
//     throwing one, which brings std::bad_alloc and with it the exception
//     runtime (about 30 KB); the bootstrap allocates only with nothrow new,
//     which without a new handler is malloc;
//   - the C99 vsnprintf behind snprintf (a complete printf with floating
//     point, about 27 KB): the bootstrap formats only strings and integers,
//     which the system C library's _vsnprintf handles; truncation still ends
//     in a terminated buffer and a result that tells the length needed.
// Nothing here changes what the bootstrap does; only what it links.
#include <windows.h>
#include <pthread.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

extern "C" {

int pthread_once(pthread_once_t* once, void (*init)(void)) {
    volatile LONG* state = reinterpret_cast<volatile LONG*>(once);
    if (InterlockedCompareExchange(state, 1, 0) == 0) {
        init();
        InterlockedExchange(state, 2);
    } else {
        while (*state != 2) Sleep(0);
    }
    return 0;
}

namespace {

// The statically initialised mutexes of the runtime hold one of these.
bool IsStaticInitializer(intptr_t value) { return value == -1 || value == -2 || value == -3; }

// The critical section behind `mutex`, made on first use.
CRITICAL_SECTION* SectionOf(pthread_mutex_t* mutex) {
    volatile intptr_t* slot = reinterpret_cast<volatile intptr_t*>(mutex);
    intptr_t value = *slot;
    if (IsStaticInitializer(value)) {
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(CRITICAL_SECTION));
        if (memory == nullptr) abort();
        CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(memory);
        InitializeCriticalSection(section);
        PVOID previous = InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(slot), section,
                                                           reinterpret_cast<PVOID>(value));
        if (previous != reinterpret_cast<PVOID>(value)) {  // another thread was first
            DeleteCriticalSection(section);
            HeapFree(GetProcessHeap(), 0, section);
        }
        value = *slot;
    }
    return reinterpret_cast<CRITICAL_SECTION*>(value);
}

}  // namespace

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
    *mutex = static_cast<pthread_mutex_t>(-1);
    SectionOf(mutex);
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    EnterCriticalSection(SectionOf(mutex));
    return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    LeaveCriticalSection(SectionOf(mutex));
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    intptr_t value = *mutex;
    if (!IsStaticInitializer(value)) {
        DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(value));
        HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(value));
    }
    *mutex = static_cast<pthread_mutex_t>(-1);
    return 0;
}

// Destructors of thread-local data are not run at thread exit: the
// bootstrap's second thread, which extracts the setup program, ends once,
// and the process's end releases what it leaves.
int pthread_key_create(pthread_key_t* key, void (*)(void*)) {
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
    *key = index;
    return 0;
}

void* pthread_getspecific(pthread_key_t key) { return TlsGetValue(key); }

int pthread_setspecific(pthread_key_t key, const void* value) {
    return TlsSetValue(key, const_cast<void*>(value)) ? 0 : EINVAL;
}

// Function-local statics: one lock for all first initialisations, held
// while one runs (re-entered by the same thread for a nested one).
namespace {
CRITICAL_SECTION* GuardLock() {
    static pthread_mutex_t lock = static_cast<pthread_mutex_t>(-1);
    return SectionOf(&lock);
}
}  // namespace

int __cxa_guard_acquire(uint64_t* guard) {
    if (*reinterpret_cast<volatile char*>(guard) != 0) return 0;
    EnterCriticalSection(GuardLock());
    if (*reinterpret_cast<volatile char*>(guard) != 0) {
        LeaveCriticalSection(GuardLock());
        return 0;
    }
    return 1;
}

void __cxa_guard_release(uint64_t* guard) {
    *reinterpret_cast<volatile char*>(guard) = 1;
    LeaveCriticalSection(GuardLock());
}

void __cxa_guard_abort(uint64_t*) { LeaveCriticalSection(GuardLock()); }

int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int needed = _vscprintf(format, copy);
    va_end(copy);
    if (size > 0) {
        int written = _vsnprintf(buffer, size, format, arguments);
        if (written < 0 || static_cast<size_t>(written) >= size) buffer[size - 1] = '\0';
    }
    return needed;
}

}  // extern "C"

// Built into sirko-page only under sanitizers. The engine opens plug-in
// modules with RTLD_DEEPBIND, and the sanitizer runtimes abort any process
// that asks for it (their interceptors could not see inside such a module).
// This definition in the executable comes before every library's dlopen;
// it drops the flag and passes the call on to the runtime's interceptor.
// A deep-bound module only prefers its own symbols to the process's; ours
// export nothing but their entry points, so the order changes nothing.
#include <dlfcn.h>

extern "C" void* dlopen(const char* file, int mode) {
  using Dlopen = void* (*)(const char*, int);
  static const auto next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
  return next(file, mode & ~RTLD_DEEPBIND);
}

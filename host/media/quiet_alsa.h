// ALSA's library prints every step of its search for a device to standard
// error, eight lines on a machine without a sound card, before SDL says in one
// line that there is none. SDL loads the library itself; loaded here first,
// the same library is told to keep quiet. For the native programs that open
// SDL's sound (the window and modrender's player); the page has no ALSA and
// never includes this.
#pragma once

#include <dlfcn.h>

extern "C" inline void k2AlsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}

namespace host {

inline void quietAlsa() {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(k2AlsaSaysNothing);
    // Kept loaded: SDL's own dlopen finds it, with the handler in place.
}

}  // namespace host

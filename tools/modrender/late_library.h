// A shared library opened only when the program first needs it, and the
// functions taken from it. modrender links neither SDL nor libsndfile: a
// render to a 16-bit WAV never needs them, and loading them (and the
// libraries they bring) would cost every run a few milliseconds.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace modrender {

class LateLibrary {
public:
    // Opens it (kept open, as a linked library stays); false and `error()`
    // saying why when it is not there.
    bool open(const char* soname, const char* shownAs) {
        soname_ = soname;
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            error_ = std::string(shownAs) + " did not load (" + (why ? why : soname) + ")";
        }
        return handle_ != nullptr;
    }
    // Takes one function by its name into `fn`; the first one missing is
    // the error said.
    template <typename Fn>
    void take(Fn& fn, const char* name) {
        if (!handle_) return;
        fn = reinterpret_cast<std::remove_reference_t<Fn>>(::dlsym(handle_, name));
        if (!fn && error_.empty()) error_ = std::string(soname_) + " has no " + name;
    }
    // Empty once it opened and every function taken was there.
    const std::string& error() const { return error_; }

private:
    const char* soname_ = "";
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace modrender

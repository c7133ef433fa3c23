// libsndfile decodes MP3 through libmpg123 and creates its decoder with mpg123's defaults,
// which print every resync and damaged frame of a broken file on standard error ("Note:
// Trying to resync...", "error: dequantization failed!") from whichever thread decodes.
// libsndfile offers no command to reach that decoder, so Soundrake provides mpg123_new
// itself: the program's definition comes before libmpg123's for every library it loads.
// It creates the decoder with the real function and turns on MPG123_QUIET, a flag
// libsndfile never clears (it only adds and removes its own flags). Nothing else changes:
// a damaged file still decodes as far as it can, and libsndfile still reports a file it
// cannot open. No global state is touched, so it is safe from any thread.
#include <dlfcn.h>
#include <mpg123.h>

extern "C" __attribute__((visibility("default"))) mpg123_handle *mpg123_new(const char *decoder, int *error) {
    using NewFn = mpg123_handle *(*)(const char *, int *);
    // The next definition in the lookup order is libmpg123's own.
    static const NewFn real = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "mpg123_new"));
    if (!real) {
        if (error) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle *handle = real(decoder, error);
    if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

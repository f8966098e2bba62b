// Preloaded into the real program by program-bench.sh: appends the monotonic
// time of every frame the program sends to the X server (and of its map
// request) to the file named by PELLOMIR_PAINT_TRACE. It changes nothing else.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>

// Opens the trace file on the first call that finds PELLOMIR_PAINT_TRACE set and openable, in
// append mode, and keeps it for the life of the process. If the variable is unset or fopen fails,
// nothing is written and the next call tries again.
static void Note(const char* what)
{
    static FILE* out;
    if (out == NULL) {
        const char* path = getenv("PELLOMIR_PAINT_TRACE");
        if (path == NULL || (out = fopen(path, "a")) == NULL)
            return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // One line per call: nanoseconds on the monotonic clock, then the function's name. For
    // example, 3 s and 500 ns gives "3000000500 xcb_put_image".
    fprintf(out, "%lld %s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, what);
    // Flushing after each line puts every record in the file as it is made.
    fflush(out);
}

// The X libraries come in with the toolkit's platform plugin, after this
// library, so the next definition may have to be looked up in them by name.
static void* Next(const char* name, const char* library)
{
    // RTLD_NEXT finds the definition in the libraries loaded after this one.
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) {
        // RTLD_NOLOAD gives back the library only if it is already loaded; failing that, it is
        // loaded here.
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == NULL)
            handle = dlopen(library, RTLD_LAZY);
        if (handle != NULL)
            found = dlsym(handle, name);
    }
    // Without a definition to call, the wrapper could not do the request, so the process stops.
    if (found == NULL)
        abort();
    return found;
}

// Each wrapper keeps its own pointer, looked up on its first call and kept after. The time is
// noted before the real call is made.
#define FORWARD(name, library)                                                                                         \
    static void* next;                                                                                                 \
    if (next == NULL)                                                                                                  \
        next = Next(#name, library);                                                                                   \
    Note(#name);

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t g, uint16_t tw, uint16_t th,
    uint16_t sx, uint16_t sy, uint16_t sw, uint16_t sh, int16_t dx, int16_t dy, uint8_t depth, uint8_t format,
    uint8_t send_event, uint32_t shmseg, uint32_t offset)
{
    FORWARD(xcb_shm_put_image, "libxcb-shm.so.0")
    typedef xcb_void_cookie_t (*Fn)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t, uint16_t,
        uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    // The arguments go on unchanged, so the program draws exactly as it would without this
    // library.
    return ((Fn)next)(c, d, g, tw, th, sx, sy, sw, sh, dx, dy, depth, format, send_event, shmseg, offset);
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t d, xcb_gcontext_t g, uint16_t w,
    uint16_t h, int16_t x, int16_t y, uint8_t pad, uint8_t depth, uint32_t len, const uint8_t* data)
{
    FORWARD(xcb_put_image, "libxcb.so.1")
    typedef xcb_void_cookie_t (*Fn)(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t,
        int16_t, int16_t, uint8_t, uint8_t, uint32_t, const uint8_t*);
    return ((Fn)next)(c, format, d, g, w, h, x, y, pad, depth, len, data);
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t* c, xcb_drawable_t src, xcb_drawable_t dst, xcb_gcontext_t g,
    int16_t sx, int16_t sy, int16_t dx, int16_t dy, uint16_t w, uint16_t h)
{
    FORWARD(xcb_copy_area, "libxcb.so.1")
    typedef xcb_void_cookie_t (*Fn)(xcb_connection_t*, xcb_drawable_t, xcb_drawable_t, xcb_gcontext_t, int16_t, int16_t,
        int16_t, int16_t, uint16_t, uint16_t);
    return ((Fn)next)(c, src, dst, g, sx, sy, dx, dy, w, h);
}

// Its time marks the window's map request, the point the frame times can be measured from.
xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t window)
{
    FORWARD(xcb_map_window, "libxcb.so.1")
    typedef xcb_void_cookie_t (*Fn)(xcb_connection_t*, xcb_window_t);
    return ((Fn)next)(c, window);
}

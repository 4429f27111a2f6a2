// Preloaded into the program under test to look at what cannot be seen from
// outside: the order of its per-frame calls, the profile of the context it
// made, and (on request) a GLEW that fails.
//   TOLLIVANE_PROBE_REPORT=PATH   after the first frames, writes PATH with
//                                 "calls ...", "profile ..." and "version ..."
//   TOLLIVANE_PROBE_GLEW_RESULT=N glewInit returns N without loading anything
//   TOLLIVANE_PROBE_GLEW_RESULT_AFTER_LOADING=N
//                                 glewInit loads every entry point, then
//                                 returns N (as a GLX-built GLEW does on an
//                                 EGL context: N is GLEW_ERROR_NO_GLX_DISPLAY)
// Each wrapper passes the call on to the real library. The swaps are the
// swap shim's to wrap, preloaded with this: it calls tollivaneSwapped()
// after each one.
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// C: glClear, S: glfwSwapBuffers, P: glfwPollEvents, in the order called.
constexpr std::size_t CALLS_RECORDED = 12;
std::string calls;
std::string profile = "unknown";
std::string version = "unknown";
bool reported = false;

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void readContext()
{
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    profile = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0            ? "core"
              : (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0 ? "compatibility"
                                                                   : "none";
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    version = std::to_string(major) + "." + std::to_string(minor);
}

// Written whole under another name first, so that a reader never sees half.
void writeReport()
{
    const char* path = std::getenv("TOLLIVANE_PROBE_REPORT");
    if (path == nullptr) {
        return;
    }
    const std::string partial = std::string(path) + ".partial";
    if (std::FILE* file = std::fopen(partial.c_str(), "w")) {
        std::fprintf(file, "calls %s\nprofile %s\nversion %s\n", calls.c_str(), profile.c_str(),
                     version.c_str());
        std::fclose(file);
        std::rename(partial.c_str(), path);
    }
}

void record(char call)
{
    if (reported) {
        return;
    }
    calls += call;
    if (calls.size() == CALLS_RECORDED) {
        reported = true;
        writeReport();
    }
}

}  // namespace

extern "C" void glClear(GLbitfield mask)
{
    static const auto real = next<void (*)(GLbitfield)>("glClear");
    record('C');
    real(mask);
}

extern "C" void tollivaneSwapped()
{
    if (calls.find('S') == std::string::npos) {
        readContext();  // the program's context is current by its first swap
    }
    record('S');
}

extern "C" void glfwPollEvents()
{
    static const auto real = next<void (*)()>("glfwPollEvents");
    record('P');
    real();
}

extern "C" GLenum glewInit()
{
    if (const char* result = std::getenv("TOLLIVANE_PROBE_GLEW_RESULT")) {
        return static_cast<GLenum>(std::atoi(result));
    }
    static const auto real = next<GLenum (*)()>("glewInit");
    const GLenum loaded = real();
    if (const char* result = std::getenv("TOLLIVANE_PROBE_GLEW_RESULT_AFTER_LOADING")) {
        return static_cast<GLenum>(std::atoi(result));
    }
    return loaded;
}

/*
 * Loads a private copy of the built simulator library and calls it through function pointers. The
 * constructor creates a fresh temporary folder, copies the library file into it, writes or names
 * the configuration, and sets TARVIX_SIM_CONFIG and TARVIX_SIM_TRACE before loading the copy and
 * binding its four entry points. The destructor unloads the module first, then restores both
 * variables to their saved values and deletes the folder. Scan and Name prefill their buffers so a
 * test can see exactly which bytes the library wrote.
 */
#include "tests/board/SimLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Returns nullopt for an unset variable, distinct from one set to an empty string, so the
// destructor can restore either state.
std::optional<std::string> GetVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The process id keeps folders apart across test processes, and the counter keeps them apart
// within one process. remove_all clears anything left over from an earlier process that had the
// same id.
fs::path FreshFolder()
{
    static std::atomic<int> counter {0};
#if defined(_WIN32)
    const auto process = GetCurrentProcessId();
#else
    const auto process = getpid();
#endif
    const fs::path dir
        = fs::temp_directory_path() / ("sim-library-" + std::to_string(process) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void* Open(const fs::path& file)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryW(file.wstring().c_str()));
#else
    // RTLD_NOW resolves every symbol at load time. RTLD_LOCAL keeps this copy's symbols from
    // serving other loaded copies.
    return dlopen(file.string().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* Symbol(void* module, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void Close(void* module)
{
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Throws with the missing symbol's name, so a constructed SimLibrary has all four pointers
// non-null.
template <typename Fn> void Bind(Fn& fn, void* module, const char* name)
{
    fn = reinterpret_cast<Fn>(Symbol(module, name));
    if (!fn)
        throw std::runtime_error(std::string("the simulator library lacks ") + name);
}

} // namespace

void SetVariable(const char* name, const std::optional<std::string>& value)
{
#if defined(_WIN32)
    // _putenv_s with an empty value removes the variable, which matches unsetenv on the other
    // branch.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// Returns an empty string when the file cannot be opened, for example when tracing was never
// turned on.
std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SimLibrary::SimLibrary(const SimSetup& setup)
    : Dir(FreshFolder())
    , SavedConfigVar(GetVariable("TARVIX_SIM_CONFIG"))
    , SavedTraceVar(GetVariable("TARVIX_SIM_TRACE"))
{
    // The copy matters because loading the same path twice would return the module that is already
    // loaded, along with its already-read environment.
    const fs::path built = TARVIX_LIBRARY_FILE;
    const fs::path copy = Dir / built.filename();
    fs::copy_file(built, copy);

    std::optional<std::string> configPath = setup.ConfigPath;
    // Written text takes precedence over ConfigPath when both are set. When neither is set, the
    // variable is cleared so an outer setting cannot leak into the test.
    if (setup.ConfigText) {
        const fs::path file = Dir / "boards.conf";
        std::ofstream(file, std::ios::binary) << *setup.ConfigText;
        configPath = file.string();
    }
    SetVariable("TARVIX_SIM_CONFIG", configPath);
    // TraceFile always holds a path, so TraceText can read it even when tracing is off. The
    // variable is set only for Traced or TracePath.
    TraceFile = setup.TracePath ? fs::path(*setup.TracePath) : Dir / "trace.txt";
    SetVariable("TARVIX_SIM_TRACE",
        setup.Trace || setup.TracePath ? std::optional<std::string>(TraceFile.string()) : std::nullopt);

    Module = Open(copy);
    if (!Module)
        throw std::runtime_error("cannot load " + copy.string());
    Bind(HighestFn, Module, "BRD_GetHighestBoardIndex");
    Bind(GetNameFn, Module, "BRD_GetNameA");
    Bind(ResetFn, Module, "BRD_Reset");
    Bind(ScanFn, Module, "ADC_GetImmediateScanV");
}

SimLibrary::~SimLibrary()
{
    if (Module)
        Close(Module);
    SetVariable("TARVIX_SIM_CONFIG", SavedConfigVar);
    SetVariable("TARVIX_SIM_TRACE", SavedTraceVar);
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    fs::remove_all(Dir, ignored);
}

SimLibrary::ScanResult SimLibrary::Scan(std::int64_t device, std::uint32_t range) const
{
    ScanResult result {};
    result.Values.fill(kSentinel);
    result.Status = ScanFn(device, result.Values.data(), range);
    return result;
}

SimLibrary::NameResult SimLibrary::Name(std::int64_t device, std::uint32_t capacity) const
{
    NameResult result {};
    result.Bytes.fill(0x55);
    result.Length = 260;
    // Length is preset to 260 and the buffer filled with 0x55, so an untouched length or buffer
    // can be told apart from what the library wrote.
    result.Status = GetNameFn(device, capacity, result.Bytes.data(), &result.Length);
    // For example, if the library reports 23 bytes with capacity 17, only 17 are kept. The buffer
    // size also caps the count against a reported length larger than 260.
    const std::size_t kept
        = std::min<std::size_t>({std::size_t {result.Length}, std::size_t {capacity}, result.Bytes.size()});
    result.Name.assign(result.Bytes.data(), kept);
    return result;
}

std::string SimLibrary::TraceText() const
{
    return ReadWholeFile(TraceFile);
}

#pragma once

#include <TARVIX.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What the library finds in its environment at its first call.
struct SimSetup {
    SimSetup& Config(std::string text)
    {
        ConfigText = std::move(text);
        return *this;
    }
    SimSetup& ConfigAt(std::string path)
    {
        ConfigPath = std::move(path);
        return *this;
    }
    SimSetup& Traced()
    {
        Trace = true;
        return *this;
    }
    SimSetup& TraceAt(std::string path)
    {
        TracePath = std::move(path);
        return *this;
    }

    std::optional<std::string> ConfigText; // written to a file named by TARVIX_SIM_CONFIG
    std::optional<std::string> ConfigPath; // named instead of a written file
    bool Trace = false;                    // TARVIX_SIM_TRACE names trace.txt in the folder
    std::optional<std::string> TracePath;  // named instead of trace.txt
};

// A fresh copy of the built simulator library, loaded on its own. The library reads its
// environment once, at its first call; a copy of the file is a separate module with state of its
// own, so every test gets a first call with the configuration it wrote.
class SimLibrary {
public:
    explicit SimLibrary(const SimSetup& setup = {});
    ~SimLibrary();
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    static constexpr double kSentinel = -1234.5;
    struct ScanResult {
        std::uint32_t Status;
        std::array<double, 16> Values; // kSentinel where nothing was written
    };
    struct NameResult {
        std::uint32_t Status;
        std::string Name;            // the bytes the caller keeps: min(length, capacity) of the buffer
        std::uint32_t Length;        // as reported; the caller's 260 if untouched
        std::array<char, 260> Bytes; // the whole buffer, 0x55 where nothing was written
    };

    std::int32_t Highest() const { return HighestFn(); }
    std::uint32_t Reset(std::int64_t device) const { return ResetFn(device); }
    ScanResult Scan(std::int64_t device, std::uint32_t range) const;
    NameResult Name(std::int64_t device, std::uint32_t capacity = 260) const;

    decltype(&BRD_GetHighestBoardIndex) HighestFn = nullptr;
    decltype(&BRD_GetNameA) GetNameFn = nullptr;
    decltype(&BRD_Reset) ResetFn = nullptr;
    decltype(&ADC_GetImmediateScanV) ScanFn = nullptr;

    const std::filesystem::path& Folder() const { return Dir; }
    std::string TraceText() const;

private:
    std::filesystem::path Dir;
    std::filesystem::path TraceFile;
    void* Module = nullptr;
    std::optional<std::string> SavedConfigVar;
    std::optional<std::string> SavedTraceVar;
};

std::string ReadWholeFile(const std::filesystem::path& path);

// Sets or clears an environment variable; nullopt clears.
void SetVariable(const char* name, const std::optional<std::string>& value);

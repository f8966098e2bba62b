#pragma once

// Small owners for the handles the window holds, so that every path out of a
// handler releases them, as the log file is held.
#include "app/win32/Win32.h"

#include <utility>

namespace pellomir::win32 {

template <class Traits> class Unique {
public:
    using Type = typename Traits::Type;

    Unique() = default;
    explicit Unique(Type value) noexcept
        : Value(value)
    {
    }
    Unique(Unique&& other) noexcept
        : Value(other.Release())
    {
    }
    Unique& operator=(Unique&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { Reset(); }

    Type Get() const noexcept { return Value; }
    explicit operator bool() const noexcept { return Value != Traits::Invalid(); }
    void Reset(Type value = Traits::Invalid()) noexcept
    {
        if (Value != Traits::Invalid())
            Traits::Close(Value);
        Value = value;
    }
    // Forgets the handle without closing it, for one the system has closed.
    Type Release() noexcept { return std::exchange(Value, Traits::Invalid()); }

private:
    Type Value = Traits::Invalid();
};

struct FontTraits {
    using Type = HFONT;
    static constexpr Type Invalid() { return nullptr; }
    static void Close(Type font) { ::DeleteObject(font); }
};

struct WindowTraits {
    using Type = HWND;
    static constexpr Type Invalid() { return nullptr; }
    static void Close(Type window) { ::DestroyWindow(window); }
};

struct KernelTraits {
    using Type = HANDLE;
    static constexpr Type Invalid() { return nullptr; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

using UniqueFont = Unique<FontTraits>;
// A window that destroys itself (closing it, its owner dying) must be
// released on WM_NCDESTROY so that the holder does not destroy it again.
using UniqueWindow = Unique<WindowTraits>;
using UniqueKernelHandle = Unique<KernelTraits>;

// A message-loop timer of one window, killed with its holder.
class WindowTimer {
public:
    WindowTimer() = default;
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;
    ~WindowTimer() { Stop(); }

    void Start(HWND window, UINT_PTR id, UINT intervalMs) noexcept
    {
        Stop();
        if (::SetTimer(window, id, intervalMs, nullptr) != 0) {
            Window = window;
            Id = id;
        }
    }
    void Stop() noexcept
    {
        if (Window != nullptr)
            ::KillTimer(Window, Id);
        Window = nullptr;
    }
    bool Running() const noexcept { return Window != nullptr; }

private:
    HWND Window = nullptr;
    UINT_PTR Id = 0;
};

// Raises the system timer's resolution for as long as it lives.
class TimerResolution {
public:
    TimerResolution() = default;
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
    ~TimerResolution() { Release(); }

    void Acquire() noexcept;
    void Release() noexcept;

private:
    bool Held = false;
};

} // namespace pellomir::win32

// The real pellomir.exe carries the program's own icon, every size of it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// A resource's bytes, or an empty view.
std::string_view ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    // Both failure paths, no such resource or a failed load, give the same empty view, and the
    // callers check for that.
    const HRSRC found = ::FindResourceW(module, name, type);
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    if (loaded == nullptr)
        return {};
    // The bytes stay mapped only while the module is loaded, so the view must not be used after
    // FreeLibrary.
    return {static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module, found)};
}

// Reads four bytes from `at`, most significant first, so bytes 00 00 01 00 give 256; the caller
// must first check that at + 4 fits.
std::uint32_t BigEndian(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(ProgramIcon, EverySizeTheDesktopPackageShipsIsInTheProgramAndLoads)
{
    const std::wstring program = (ProgramFolder() / "pellomir.exe").wstring();
    // Loaded as a data file, the program's resources can be read without running any of its code.
    const HMODULE module
        = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot open pellomir.exe";
    // The icon directory (RT_GROUP_ICON) and its images (RT_ICON).
    const std::string_view directory = ResourceBytes(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_FALSE(directory.empty()) << "no icon 1, the one the shell and the window show";

    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // The system's own choice for this size is an image of exactly this size.
        const int id = ::LookupIconIdFromDirectoryEx(
            reinterpret_cast<PBYTE>(const_cast<char*>(directory.data())), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        const std::string_view image = ResourceBytes(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        // 24 bytes is enough for the PNG signature, the IHDR length and type, and the width and
        // height read below.
        ASSERT_GE(image.size(), 24u);
        ASSERT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        // In a PNG the IHDR width sits at byte 16 and the height at byte 20, both big-endian.
        EXPECT_EQ(BigEndian(image, 16), static_cast<std::uint32_t>(size)) << "the image's width";
        EXPECT_EQ(BigEndian(image, 20), static_cast<std::uint32_t>(size)) << "the image's height";

        // And it loads as an icon of that size.
        const auto icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info {};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap {};
        ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        // GetIconInfo creates these bitmaps, and the caller must delete them.
        if (info.hbmColor != nullptr)
            ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
    }
    ::FreeLibrary(module);
}

} // namespace

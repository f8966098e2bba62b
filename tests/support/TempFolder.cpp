/*
 * Makes a uniquely named folder under the system's temporary directory and makes it the process's
 * working folder until destruction, which goes back to the previous folder and deletes this one
 * with its contents. Read and Write reach names inside the folder; ReadFile takes a name relative
 * to whatever folder is current.
 */
#include "tests/support/TempFolder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TempWorkingFolder::TempWorkingFolder()
    : Previous(std::filesystem::current_path())
{
    std::random_device seed;
    // create_directory returns false when the random name already exists, so another number is
    // drawn; after 100 such collisions construction throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("pellomir-test-" + std::to_string(seed()));
        if (std::filesystem::create_directory(candidate)) {
            Folder = candidate;
            std::filesystem::current_path(Folder);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempWorkingFolder::~TempWorkingFolder()
{
    // A destructor must not throw, so errors on the way back and on removal are swallowed.
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
    std::filesystem::remove_all(Folder, ignored);
}

std::string TempWorkingFolder::Read(const std::string& name) const
{
    std::ifstream in(Folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempWorkingFolder::ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempWorkingFolder::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(Folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

#pragma once

#include <filesystem>
#include <string>

// A fresh folder that becomes the working folder for the life of the object,
// since the log is always named relative to it.
class TempWorkingFolder {
public:
    TempWorkingFolder();
    ~TempWorkingFolder();
    TempWorkingFolder(const TempWorkingFolder&) = delete;
    TempWorkingFolder& operator=(const TempWorkingFolder&) = delete;

    const std::filesystem::path& Path() const { return Folder; }
    std::string Read(const std::string& name = "Log.csv") const;
    void Write(const std::string& name, const std::string& bytes) const;
    // Reads a file relative to the working folder.
    static std::string ReadFile(const std::string& name);

private:
    std::filesystem::path Previous;
    std::filesystem::path Folder;
};

#include "LogFile.h"

namespace pellomir {

std::string TrimSystemMessage(std::string text)
{
    const std::size_t last = text.find_last_not_of(" \t\r\n.");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string CannotCreateMessage(std::string_view fullPath, std::string_view systemText)
{
    std::string message = "Cannot create file \"";
    message += fullPath;
    message += "\". ";
    message += systemText;
    return message;
}

std::string CannotOpenMessage(std::string_view fullPath, std::string_view systemText)
{
    std::string message = "Cannot open file \"";
    message += fullPath;
    message += "\". ";
    message += systemText;
    return message;
}

LogFile::LogFile(LogFile&& other) noexcept
    : Handle(other.Handle)
{
    other.Handle = -1;
}

LogFile& LogFile::operator=(LogFile&& other) noexcept
{
    if (this != &other) {
        Close();
        Handle = other.Handle;
        other.Handle = -1;
    }
    return *this;
}

LogFile::~LogFile()
{
    Close();
}

} // namespace pellomir

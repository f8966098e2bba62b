#pragma once

// A folder on a small file system of its own that the test step mounts, named
// by PELLOMIR_FULL_DISK_FOLDER; the cases that need a full disk skip without it.
#include <cstdint>
#include <filesystem>
#include <optional>

std::optional<std::filesystem::path> FullDiskFolder();

// Fills the disk of `folder` with a file of its own, then frees `leave`
// bytes of it again (whole pages of the file system).
void FillDisk(const std::filesystem::path& folder, std::uintmax_t leave);
void FreeDisk(const std::filesystem::path& folder);

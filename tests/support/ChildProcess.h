#pragma once

#include <functional>
#include <string>

// Runs `body` in a forked child and returns what it reported: an empty string
// when all went well, otherwise what went wrong. For cases that change
// process-wide state (resource limits) or need a second process. POSIX only.
std::string RunInChild(const std::function<std::string()>& body);

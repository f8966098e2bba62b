#pragma once

// For cases that change process-wide state (resource limits) or need a
// second process. POSIX only.
#include <functional>
#include <string>

#include <sys/resource.h>

// Runs `body` in a forked child and returns what it reported: an empty string
// when all went well, otherwise what went wrong. A child that dies of a signal
// or ends before reporting says so.
std::string RunInChild(const std::function<std::string()>& body);

// Sets this process's file size limit, at most to the hard limit;
// RLIM_INFINITY lifts it as far as allowed.
bool SetFileSizeLimit(rlim_t bytes);

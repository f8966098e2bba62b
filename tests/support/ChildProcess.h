#pragma once

// For cases that change process-wide state (resource limits) or need a
// second process. POSIX only; programs started from outside use Spawn.h.
#include <functional>
#include <string>

// Runs `body` in a forked child and returns what it reported: an empty string
// when all went well, otherwise what went wrong. A child that dies of a signal
// or ends before reporting says so.
std::string RunInChild(const std::function<std::string()>& body);

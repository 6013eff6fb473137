// Waiting in tests for something the event loop brings about (QtCore only): Qt events are
// processed, posted deletions included, until a condition holds or a deadline passes.
#pragma once

#include <functional>

// Processes events until `condition` holds or `timeoutMs` passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Processes events for `ms` milliseconds (to show that something does not happen meanwhile).
void ProcessEventsFor(int ms);

// Runs code on a thread with a small stack, as a JVM's threads have (320 KiB
// in all on 32-bit Windows, less deep in Java frames): a function of the
// library that needs more than it leaves crashes there.
#pragma once

#include <cstddef>
#include <functional>

namespace vz {

// Runs f on a new thread whose stack holds `bytes`, and waits for it. False
// when no such thread could be made.
bool RunOnSmallStack(size_t bytes, const std::function<void()> &f);

}  // namespace vz

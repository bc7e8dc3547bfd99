#pragma once

#include <cstddef>

// Memory that every copy of this code loaded into one process reaches. A host
// that loads both the VST3 and the LV2 bundle holds two copies of everything
// static; this is what they share.
namespace orvelline::platform {

// A block of at least `bytes` bytes, zeroed when it is first made, shared by
// every caller in this process that asks with the same name (an anonymous
// memory file named `name`, found again through /proc/self/fd). Made once and
// kept until the process ends; nullptr when the system offers no such file,
// and then every copy of the code is on its own.
void* processSharedBlock(const char* name, size_t bytes);

}  // namespace orvelline::platform

// SPDX-License-Identifier: GPL-2.0-or-later
// The process' memory, asked of the system in few and large steps: on a virtual machine each
// page that a program touches for the first time is a fault served by the kernel and often by the
// host, and those faults can cost more than the work that touches the memory.
#pragma once

#include <cstddef>

namespace platform {

// From now on memory that the program frees is kept for its next allocations rather than handed
// back to the system (glibc; elsewhere nothing changes), and blocks of up to 64 MiB come from the
// heap. Call once at program start, before anything is allocated in quantity.
void keepFreedMemory();

// Makes `bytes` of the heap ready for the allocations that follow, with their pages in place in
// one call to the system instead of one fault each (Linux with glibc, after keepFreedMemory;
// elsewhere it does nothing). For work that is about to allocate about that much; asking for
// more than is used costs the time of clearing the rest.
void prefaultMemory(std::size_t bytes);

} // namespace platform

#pragma once

// Memory for the blocks of squares, taken from the system in pieces of 2 MB
// that the kernel may back with huge pages: reading a drawing of a hundred
// million squares then takes a few hundred page faults, not 160,000 (on a
// virtual machine each of those costs some microseconds). Each piece holds
// blocks of one size; a piece goes back to the system once its last block
// is given back. Blocks may be taken and given back on any thread.
// AddressSanitizer is told which blocks are free; a block never given back
// is not reported as a leak, as the pieces are not the allocator's.

#include <cstddef>

namespace blockPool {

// Memory for a block of `bytes`, aligned for any scalar. Throws
// std::bad_alloc when there is none.
void* take(std::size_t bytes);
// Gives back what take(bytes) gave.
void give(void* block, std::size_t bytes);

// For tests: the pieces held from the system now.
std::size_t piecesHeld();

} // namespace blockPool

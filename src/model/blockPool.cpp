#include "model/blockPool.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOCK_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BLOCK_POOL_ASAN 1
#endif
#if defined(BLOCK_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define HIDE(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define SHOW(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define HIDE(at, bytes) ((void)(at), (void)(bytes))
#define SHOW(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace blockPool {

namespace {

const std::size_t pieceBytes = std::size_t(2) << 20;
// Larger blocks come from operator new: a piece holds at least eight.
const std::size_t largest = pieceBytes / 8;

// The head of a piece, at its start; the blocks follow it. A block given
// back heads a list of those free in its piece.
struct Piece {
    std::size_t blockBytes;
    std::size_t used = 0;      // blocks taken and not given back
    std::size_t fresh = 0;     // blocks never taken yet: those from here on
    void* free = nullptr;      // blocks given back, each naming the next
    std::size_t openAt = 0;    // where it is in `open`, while it has room
    static const std::size_t headBytes = 64;

    std::size_t capacity() const { return (pieceBytes - headBytes) / blockBytes; }
    char* blockAt(std::size_t i) { return reinterpret_cast<char*>(this) + headBytes + i * blockBytes; }
};
static_assert(sizeof(Piece) <= Piece::headBytes, "the head fits before the first block");

// What the pool holds, made on first use: blocks are taken while other
// units' statics are made.
struct Pool {
    std::mutex lock;
    std::vector<Piece*> open; // pieces with room, of every size
    std::size_t held = 0;
};

Pool& pool()
{
    static Pool* const made = new Pool; // never destroyed: blocks may outlive every static
    return *made;
}

// A piece from the system, aligned to its size, so that a block's piece is
// its address rounded down.
Piece* newPiece(std::size_t blockBytes)
{
    void* got = mmap(nullptr, 2 * pieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(got);
    const std::uintptr_t aligned = (start + pieceBytes - 1) & ~(pieceBytes - 1);
    if (aligned > start)
        munmap(got, aligned - start);
    if (const std::uintptr_t tail = start + 2 * pieceBytes - (aligned + pieceBytes))
        munmap(reinterpret_cast<void*>(aligned + pieceBytes), tail);
    void* at = reinterpret_cast<void*>(aligned);
    madvise(at, pieceBytes, MADV_HUGEPAGE); // where huge pages are to be had
    Piece* piece = new (at) Piece{blockBytes};
    HIDE(piece->blockAt(0), pieceBytes - Piece::headBytes);
    return piece;
}

void closeFromOpen(std::vector<Piece*>& open, Piece* piece)
{
    open[piece->openAt] = open.back();
    open[piece->openAt]->openAt = piece->openAt;
    open.pop_back();
}

} // namespace

void* take(std::size_t bytes)
{
    if (bytes > largest)
        return ::operator new(bytes);
    bytes = (bytes + 15) & ~std::size_t(15);
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    Piece* piece = nullptr;
    for (Piece* open : p.open) // pieces with room are filled before another is made
        if (open->blockBytes == bytes) {
            piece = open;
            break;
        }
    if (!piece) {
        // Room for every piece held: give() then never grows the list, and
        // so never throws; and the piece is not lost if this does.
        p.open.reserve(p.held + 1);
        piece = newPiece(bytes);
        p.held++;
        piece->openAt = p.open.size();
        p.open.push_back(piece);
    }
    void* block;
    if (piece->free) {
        block = piece->free;
        SHOW(block, sizeof(void*));
        piece->free = *static_cast<void**>(block);
        SHOW(block, bytes);
    } else {
        block = piece->blockAt(piece->fresh++);
        SHOW(block, bytes);
    }
    if (++piece->used == piece->capacity())
        closeFromOpen(p.open, piece);
    return block;
}

void give(void* block, std::size_t bytes)
{
    if (!block)
        return;
    if (bytes > largest) {
        ::operator delete(block);
        return;
    }
    bytes = (bytes + 15) & ~std::size_t(15);
    Piece* piece = reinterpret_cast<Piece*>(reinterpret_cast<std::uintptr_t>(block) & ~(pieceBytes - 1));
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    const bool wasFull = piece->used == piece->capacity();
    if (--piece->used == 0) {
        if (!wasFull)
            closeFromOpen(p.open, piece);
        SHOW(piece->blockAt(0), pieceBytes - Piece::headBytes);
        munmap(piece, pieceBytes);
        p.held--;
        return;
    }
    *static_cast<void**>(block) = piece->free;
    piece->free = block;
    HIDE(block, bytes); // the link too: read only here, under the lock
    if (wasFull) {
        piece->openAt = p.open.size();
        p.open.push_back(piece);
    }
}

std::size_t piecesHeld()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.held;
}

} // namespace blockPool

/*
 * Maps descriptor numbers to the Device each stands for, in a two-level table of 1024 blocks of
 * 1024 entries, each block allocated on first write. entry() finds a descriptor's slot; remember
 * fills it and sets `used`, device_of reads it only when used, and forget clears the flag. Blocks
 * are never freed.
 */
#include "sim/client/descriptors.h"

#include <atomic>
#include <cstdlib>

namespace pacsim::client {
namespace {

// Descriptors 0 to 2^20 - 1 (Linux's default limit, fs.nr_open), in blocks
// of 1024 made on first use.
constexpr int block_bits = 10;
constexpr int block_size = 1 << block_bits;
// 1024 blocks of 1024 entries cover descriptors 0 to 1048575.
constexpr int blocks = 1 << 10;

struct Entry {
    bool used = false;
    Device device;
};

std::atomic<Entry *> table[blocks];

// For example, fd 3000 falls in block 3000 >> 10 = 2, at entry 3000 & 1023 = 952.
Entry *entry(int fd, bool make)
{
    if (fd < 0 || fd >= block_size * blocks)
        return nullptr;
    std::atomic<Entry *> &slot = table[fd >> block_bits];
    Entry *block = slot.load(std::memory_order_acquire);
    if (!block && make) {
        // calloc zeroes the block, so every entry in it starts with used false.
        auto *fresh = static_cast<Entry *>(std::calloc(block_size, sizeof(Entry)));
        if (!fresh)
            return nullptr;
        // When two threads race to make the same block, the exchange keeps the first one stored
        // and the loser frees its own.
        if (slot.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
            block = fresh;
        else
            std::free(fresh); // another thread made it first
    }
    return block ? &block[fd & (block_size - 1)] : nullptr;
}

} // namespace

const Device *device_of(int fd)
{
    const Entry *e = entry(fd, false);
    return e && e->used ? &e->device : nullptr;
}

bool remember(int fd, const Device &device)
{
    Entry *e = entry(fd, true);
    if (!e)
        return false;
    e->device = device;
    e->used = true;
    return true;
}

void forget(int fd)
{
    if (Entry *e = entry(fd, false))
        e->used = false;
}

} // namespace pacsim::client

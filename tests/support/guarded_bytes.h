// Bytes that end where the process's memory ends: the page after them can
// be neither read nor written, so a call that reaches past them faults at
// once instead of reading a neighbour's bytes unnoticed.
#pragma once

#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>

namespace slotio_test {

class GuardedBytes {
  public:
    explicit GuardedBytes(size_t size) : size_(size)
    {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void *p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED)
            return;
        base_ = static_cast<unsigned char *>(p);
        ::mprotect(base_ + page_, page_, PROT_NONE);
    }
    ~GuardedBytes()
    {
        if (base_)
            ::munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // The first of the bytes, or nullptr when no memory could be had.
    unsigned char *data() const { return base_ ? base_ + page_ - size_ : nullptr; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    size_t page_ = 0;
    unsigned char *base_ = nullptr;
};

} // namespace slotio_test

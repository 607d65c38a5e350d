#include "common/store/mapped_storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace {

std::size_t PageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The mapping's length for `bytes` bytes: whole pages.
std::size_t WholePages(std::size_t bytes) {
    const std::size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

// A store of a million records takes tens of megabytes: filling fresh memory
// page by page costs more than reading the file. Large pages, where the
// system grants them, make a load or a growth step a fraction of that. The
// whole mapping is advised, so that it stays one region the system can extend.
void AdviseLargePages(void* mapping, std::size_t bytes) {
    madvise(mapping, bytes, MADV_HUGEPAGE);
}

// A new mapping starting on a large-page boundary. The large pages then end
// where the records end, and the little room beyond them lies in small pages
// that take memory only once written. MAP_FAILED when there is no memory.
void* MapOnLargePageBoundary(std::size_t bytes) {
    constexpr std::size_t kLargePage = 2u << 20;
    const std::size_t reach = bytes + kLargePage;
    void* area = mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        // Not even the margin fits: any start will do.
        return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    // Offsets from the mapping's start: the pointers stay the mapping's own.
    auto* const start = static_cast<char*>(area);
    const auto begin = reinterpret_cast<std::uintptr_t>(area);
    const std::size_t lead = ((begin + kLargePage - 1) & ~(kLargePage - 1)) - begin;
    if (lead > 0) {
        munmap(start, lead);
    }
    if (reach > lead + bytes) {
        munmap(start + lead + bytes, reach - (lead + bytes));
    }
    return start + lead;
}

}  // namespace

MappedStorage::MappedStorage(MappedStorage&& other) noexcept
    : recordSize_(other.recordSize_),
      bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

MappedStorage& MappedStorage::operator=(MappedStorage&& other) noexcept {
    if (this != &other) {
        Unmap();
        recordSize_ = other.recordSize_;
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

MappedStorage::~MappedStorage() {
    Unmap();
}

void MappedStorage::Unmap() {
    if (bytes_ != nullptr) {
        munmap(bytes_, mappedBytes_);
    }
    bytes_ = nullptr;
    size_ = capacity_ = mappedBytes_ = 0;
}

void MappedStorage::reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    if (capacity > (SIZE_MAX - PageSize()) / recordSize_) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = WholePages(capacity * recordSize_);
    void* mapping = bytes_;
    if (bytes_ == nullptr) {
        mapping = MapOnLargePageBoundary(bytes);
    } else if (bytes != mappedBytes_) {
        mapping = mremap(bytes_, mappedBytes_, bytes, MREMAP_MAYMOVE);
    }
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();  // the old mapping and its records are untouched
    }
    bytes_ = static_cast<std::byte*>(mapping);
    mappedBytes_ = bytes;
    capacity_ = capacity;
    AdviseLargePages(bytes_, mappedBytes_);
}

void MappedStorage::MakeRoomForOne() {
    if (size_ == capacity_) {
        reserve(std::max<std::size_t>(16, capacity_ * 2));
    }
}

void MappedStorage::shrink_to_fit() {
    if (size_ == capacity_) {
        return;
    }
    if (size_ == 0) {
        Unmap();
        return;
    }
    const std::size_t bytes = WholePages(size_ * recordSize_);
    if (bytes != mappedBytes_) {
        // Shrinking in place gives back the pages past the end; it does not fail.
        void* mapping = mremap(bytes_, mappedBytes_, bytes, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        mappedBytes_ = bytes;
    }
    capacity_ = size_;
}

#include "qervo/store/record_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace {

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The mapping's length for `records` records: whole pages.
std::size_t MappedBytesFor(std::size_t records) {
    const std::size_t page = PageSize();
    return (records * sizeof(TestRecord) + page - 1) / page * page;
}

// A store of a million records takes 64 MB: filling fresh memory page by page
// costs more than reading the file. Large pages, where the system grants them,
// make a load or a growth step a fraction of that. The whole mapping is
// advised, so that it stays one region the system can extend.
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

RecordArray::RecordArray(RecordArray&& other) noexcept
    : records_(std::exchange(other.records_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

RecordArray& RecordArray::operator=(RecordArray&& other) noexcept {
    if (this != &other) {
        Unmap();
        records_ = std::exchange(other.records_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

RecordArray::~RecordArray() {
    Unmap();
}

void RecordArray::Unmap() {
    if (records_ != nullptr) {
        munmap(records_, mappedBytes_);
    }
    records_ = nullptr;
    size_ = capacity_ = mappedBytes_ = 0;
}

void RecordArray::reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    if (capacity > SIZE_MAX / sizeof(TestRecord) - PageSize()) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = MappedBytesFor(capacity);
    void* mapping = records_;
    if (records_ == nullptr) {
        mapping = MapOnLargePageBoundary(bytes);
    } else if (bytes != mappedBytes_) {
        mapping = mremap(records_, mappedBytes_, bytes, MREMAP_MAYMOVE);
    }
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();  // the old mapping and its records are untouched
    }
    records_ = static_cast<TestRecord*>(mapping);
    mappedBytes_ = bytes;
    capacity_ = capacity;
    AdviseLargePages(records_, mappedBytes_);
}

void RecordArray::push_back(const TestRecord& record) {
    if (size_ == capacity_) {
        reserve(std::max<std::size_t>(16, capacity_ * 2));
    }
    records_[size_++] = record;
}

void RecordArray::assign(std::size_t count, const TestRecord& record) {
    reserve(count);
    std::fill_n(records_, count, record);
    size_ = count;
}

void RecordArray::shrink_to_fit() {
    if (size_ == capacity_) {
        return;
    }
    if (size_ == 0) {
        Unmap();
        return;
    }
    const std::size_t bytes = MappedBytesFor(size_);
    if (bytes != mappedBytes_) {
        // Shrinking in place gives back the pages past the end; it does not fail.
        void* mapping = mremap(records_, mappedBytes_, bytes, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        mappedBytes_ = bytes;
    }
    capacity_ = size_;
}

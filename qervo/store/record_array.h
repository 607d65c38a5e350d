#pragma once
// The store's records in one anonymous mapping of their own. A growth step
// extends the mapping (the system moves its page tables, never the records'
// bytes), so growing a store of a million records neither copies 64 MB on the
// user-interface thread nor holds two copies for the moment; room reserved
// and not yet written takes no memory. The container reads like a vector of
// records, and like a vector it throws std::bad_alloc when it cannot grow,
// leaving its records as they were.
#include <cstddef>
#include <span>
#include <vector>

#include "qervo/store/stored_test.h"

class RecordArray {
  public:
    RecordArray() = default;
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    RecordArray(RecordArray&& other) noexcept;
    RecordArray& operator=(RecordArray&& other) noexcept;
    ~RecordArray();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    TestRecord* data() { return records_; }
    const TestRecord* data() const { return records_; }
    TestRecord* begin() { return records_; }
    TestRecord* end() { return records_ + size_; }
    const TestRecord* begin() const { return records_; }
    const TestRecord* end() const { return records_ + size_; }
    TestRecord& operator[](std::size_t index) { return records_[index]; }
    const TestRecord& operator[](std::size_t index) const { return records_[index]; }
    const TestRecord& back() const { return records_[size_ - 1]; }

    // Room for `capacity` records in all; a smaller number changes nothing.
    void reserve(std::size_t capacity);
    // Appends `record`, doubling the room when it is full.
    void push_back(const TestRecord& record);
    // `count` copies of `record`, in room reserved as needed.
    void assign(std::size_t count, const TestRecord& record);
    void clear() { size_ = 0; }
    // Gives back the room beyond the records.
    void shrink_to_fit();

    // The room after the last record, for reading records straight into it;
    // CommitAppended(n) then counts the first n of them as records.
    std::span<TestRecord> spare() { return {records_ + size_, capacity_ - size_}; }
    void CommitAppended(std::size_t count) { size_ += count; }

  private:
    void Unmap();

    TestRecord* records_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mappedBytes_ = 0;
};

// Records read through whatever holds them, the store's array or a vector of
// a file loaded for viewing, so that the holder may move its records (a
// growth step) while a list shows them.
class RecordsRef {
  public:
    RecordsRef() = default;
    RecordsRef(const RecordArray* records)  // NOLINT: a pointer to the holder binds as it is
        : holder_(records), read_(&ReadArray) {}
    RecordsRef(const std::vector<TestRecord>* records)  // NOLINT: as above
        : holder_(records), read_(&ReadVector) {}

    // The records now; empty when nothing is bound.
    std::span<const TestRecord> get() const {
        return holder_ != nullptr ? read_(holder_) : std::span<const TestRecord>();
    }
    bool bound() const { return holder_ != nullptr; }
    bool operator==(const RecordsRef& other) const { return holder_ == other.holder_; }

  private:
    static std::span<const TestRecord> ReadArray(const void* holder) {
        const auto* records = static_cast<const RecordArray*>(holder);
        return {records->data(), records->size()};
    }
    static std::span<const TestRecord> ReadVector(const void* holder) {
        const auto* records = static_cast<const std::vector<TestRecord>*>(holder);
        return {records->data(), records->size()};
    }

    const void* holder_ = nullptr;
    std::span<const TestRecord> (*read_)(const void*) = nullptr;
};

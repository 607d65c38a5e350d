#pragma once
// Records in one anonymous mapping of their own. A growth step extends the
// mapping (the system moves its page tables, never the records' bytes), so
// growing a store of a million records neither copies them on the
// user-interface thread nor holds two copies for the moment; room reserved
// and not yet written takes no memory. MappedStorage holds raw records of a
// size given once; MappedArray<Record> reads like a vector of records, and
// like a vector it throws std::bad_alloc when it cannot grow, leaving its
// records as they were.
#include <cstddef>
#include <span>
#include <type_traits>

class MappedStorage {
  public:
    explicit MappedStorage(std::size_t recordSize) : recordSize_(recordSize) {}
    MappedStorage(const MappedStorage&) = delete;
    MappedStorage& operator=(const MappedStorage&) = delete;
    MappedStorage(MappedStorage&& other) noexcept;
    MappedStorage& operator=(MappedStorage&& other) noexcept;
    ~MappedStorage();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::byte* bytes() { return bytes_; }
    const std::byte* bytes() const { return bytes_; }

    // Room for `capacity` records in all; a smaller number changes nothing.
    void reserve(std::size_t capacity);
    // Room for one more record, doubling the room when it is full; the caller
    // writes it at bytes() + size() * recordSize, then counts it.
    void MakeRoomForOne();
    void SetSize(std::size_t size) { size_ = size; }
    // Gives back the room beyond the records.
    void shrink_to_fit();

  private:
    void Unmap();

    std::size_t recordSize_;
    std::byte* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mappedBytes_ = 0;
};

template <class Record>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<Record>);

  public:
    MappedArray() = default;

    std::size_t size() const { return storage_.size(); }
    std::size_t capacity() const { return storage_.capacity(); }
    bool empty() const { return size() == 0; }
    Record* data() { return reinterpret_cast<Record*>(storage_.bytes()); }
    const Record* data() const { return reinterpret_cast<const Record*>(storage_.bytes()); }
    Record* begin() { return data(); }
    Record* end() { return data() + size(); }
    const Record* begin() const { return data(); }
    const Record* end() const { return data() + size(); }
    Record& operator[](std::size_t index) { return data()[index]; }
    const Record& operator[](std::size_t index) const { return data()[index]; }
    const Record& back() const { return data()[size() - 1]; }

    void reserve(std::size_t capacity) { storage_.reserve(capacity); }
    void push_back(const Record& record) {
        storage_.MakeRoomForOne();
        data()[size()] = record;
        storage_.SetSize(size() + 1);
    }
    // `count` copies of `record`, in room reserved as needed.
    void assign(std::size_t count, const Record& record) {
        storage_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            data()[i] = record;
        }
        storage_.SetSize(count);
    }
    void clear() { storage_.SetSize(0); }
    void shrink_to_fit() { storage_.shrink_to_fit(); }

    // The room after the last record, for reading records straight into it;
    // CommitAppended(n) then counts the first n of them as records.
    std::span<Record> spare() { return {data() + size(), capacity() - size()}; }
    void CommitAppended(std::size_t count) { storage_.SetSize(size() + count); }

  private:
    MappedStorage storage_{sizeof(Record)};
};

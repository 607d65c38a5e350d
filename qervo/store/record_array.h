#pragma once
// The store's records in one anonymous mapping of their own (see
// MappedArray): growing a store of a million records copies none of them.
#include <cstddef>
#include <span>
#include <vector>

#include "common/store/mapped_storage.h"
#include "qervo/store/stored_test.h"

using RecordArray = MappedArray<TestRecord>;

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

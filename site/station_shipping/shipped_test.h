#pragma once
// A stored test on its way to the central database, whichever station kind
// stored it: the record's bytes as its data file holds them, and what the
// link needs to know of every kind (its key, its fields in the order of the
// kind's batch function, how its data file is read). Each station kind gives
// one ShippedKind; the link and the batch are the same for all.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "site/central/pg_session.h"

// A photo larger than this is sent without its picture (the record still goes).
inline constexpr long kLargestPhoto = 32L * 1024 * 1024;

// The SQLSTATE of a call with tests the database refuses for good (a field
// out of its range, a test time no site keeps): nothing of the call is
// stored, and the DETAIL has a line "<place>: <reason>" for each refused test
// (its place in the call from 1, in order).
inline constexpr char kTestRefusedState[] = "QV001";

// A test's key in the database: a resend with the same key stores nothing.
struct ShippedKey {
    long long testTime = 0;
    std::string subjectId;  // UTF-8, as the database holds it
    bool operator==(const ShippedKey&) const = default;
};

// One element of a batch function's array.
struct ShippedField {
    enum class Kind {
        Text,       // `value` as text
        Bytes,      // `value` as bytea
        Null,       // SQL NULL
        PhotoFile,  // the bytes of the photo file at `value` (NULL when missing or too large)
    };
    Kind kind = Kind::Text;
    std::string value;
};

// A stored record: the bytes its data file holds, and its key.
struct ShippedRecord {
    std::string bytes;
    ShippedKey key;
};

class ShippedKind {
  public:
    virtual ~ShippedKind() = default;
    // The batch function: "SELECT qervo.store_tests($1, ...)", $1 the station.
    virtual const char* storeStatement() const = 0;
    // The number of arrays the batch function takes after the station.
    virtual std::size_t fieldCount() const = 0;
    // `record` (bytes of one record of the kind's data file) as shipped.
    virtual ShippedKey KeyOf(std::string_view record) const = 0;
    virtual std::vector<ShippedField> FieldsOf(std::string_view record) const = 0;
    // The first `count` records of the data file at `path` (fewer when it
    // holds fewer); "" when read, or why it cannot be.
    virtual std::string ReadRecords(const std::string& path, std::size_t count,
                                    std::vector<std::string>& records) const = 0;
    // The station's Data folder (ending with '/'), whose chained files'
    // signed heads and entries go with the tests.
    virtual std::string dataFolder() const = 0;
    // Whether `name` is one of the kind's data files; where its records lie.
    virtual bool IsDataFile(const std::string& name) const = 0;
    virtual std::int64_t dataHeaderSize() const = 0;
    virtual std::size_t recordSize() const = 0;
};

// Tests gathered for one call of a kind's batch function: each field as an
// array literal, the photos read from their files.
class ShippedBatch {
  public:
    explicit ShippedBatch(const ShippedKind& kind);
    void Add(std::string_view record);
    std::size_t size() const { return count_; }
    std::size_t photoBytes() const { return photoBytes_; }
    // The statement's parameters for `station`.
    std::vector<PgParam> Params(const std::string& station) const;

  private:
    const ShippedKind& kind_;
    std::size_t count_ = 0;
    std::size_t photoBytes_ = 0;
    std::vector<std::string> fields_;  // the array literals' elements so far, without their braces
};

// A number as the database reads it back unchanged (a float's 9 digits).
std::string ShippedNumber(double value);
// The bytes of the photo at `path`; `found` false when it is missing or
// larger than kLargestPhoto.
std::string ShippedPhotoBytes(const std::string& path, bool& found);

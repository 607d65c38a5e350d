#pragma once
// Thumbnails of the tests' photos for the list, scaled down on the server and
// kept in memory (least recently used first out, within a byte budget), so a
// page of 50 rows costs no 50 full photos. Safe to use from the service's
// request threads at once.
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// `jpeg` scaled to at most `height` pixels high, as JPEG; nullopt when it is
// no picture Qt can read.
std::optional<std::string> ScaledJpeg(const std::string& jpeg, int height);

class ThumbnailCache {
  public:
    explicit ThumbnailCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    std::optional<std::string> Find(const std::string& key);
    void Keep(const std::string& key, const std::string& thumbnail);

  private:
    using Entry = std::pair<std::string, std::string>;  // key, thumbnail
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
    std::size_t bytes_ = 0;
    std::size_t budget_;
};

/*
 * Scales JPEG photos down and keeps thumbnails in a cache bounded by their total bytes. A list
 * holds the entries, latest used first, and a map finds each by key; both change together under
 * one mutex.
 */
#include "site/results_page/photo_thumbnails.h"

#include <QBuffer>
#include <QImage>

std::optional<std::string> ScaledJpeg(const std::string& jpeg, int height) {
    const QImage photo = QImage::fromData(
        QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size())), "JPG");
    if (photo.isNull()) {
        return std::nullopt;
    }
    const QImage small =
        photo.height() > height ? photo.scaledToHeight(height, Qt::SmoothTransformation) : photo;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "JPG", 80)) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

std::optional<std::string> ThumbnailCache::Find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        return std::nullopt;
    }
    // Splicing moves the entry without invalidating its iterator, so the map stays right.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
}

void ThumbnailCache::Keep(const std::string& key, const std::string& thumbnail) {
    const std::lock_guard lock(mutex_);
    if (byKey_.count(key) != 0 || thumbnail.size() > budget_) {
        return;
    }
    entries_.emplace_front(key, thumbnail);
    byKey_[key] = entries_.begin();
    bytes_ += thumbnail.size();
    // Drops the longest unused first: with a budget of 100, adding 20 to 90 evicts from the back
    // until the total fits.
    while (bytes_ > budget_) {
        bytes_ -= entries_.back().second.size();
        byKey_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

#include "EditedStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t kBuffer = 1 << 20;

bool preadAll(int fd, char *out, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // the original is shorter than when it was measured
            return false;
        }
        out += got;
        n -= std::size_t(got);
        at += std::uint64_t(got);
    }
    return true;
}

bool pwriteAll(int fd, const char *data, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, data, n, off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        data += put;
        n -= std::size_t(put);
        at += std::uint64_t(put);
    }
    return true;
}

bool cancelled(const std::atomic<bool> *cancel) {
    if (cancel && cancel->load()) {
        errno = ECANCELED;
        return true;
    }
    return false;
}
}  // namespace

EditedStream::EditedStream(int fd, std::uint64_t size) : fd_(fd), size_(size) {
    if (size > 0)
        pieces_[0] = Piece{size, 0, {}};
}

void EditedStream::splitAt(std::uint64_t at) {
    if (at >= size_)
        return;
    auto it = pieces_.upper_bound(at);
    --it;
    if (it->first == at)
        return;
    Piece &left = it->second;
    const std::uint64_t cut = at - it->first;
    Piece right;
    right.length = left.length - cut;
    if (left.origin >= 0) {
        right.origin = left.origin + std::int64_t(cut);
    } else {
        right.bytes = left.bytes.substr(cut);
        left.bytes.resize(cut);
    }
    left.length = cut;
    pieces_.emplace(at, std::move(right));
}

void EditedStream::replace(std::uint64_t at, std::uint64_t length, const std::string &data) {
    at = std::min(at, size_);
    length = std::min(length, size_ - at);
    splitAt(at);
    splitAt(at + length);
    const std::int64_t delta = std::int64_t(data.size()) - std::int64_t(length);
    auto first = pieces_.lower_bound(at);
    auto last = pieces_.lower_bound(at + length);
    if (delta == 0) {
        pieces_.erase(first, last);
    } else {
        // Everything after the edited range moves: its pieces are keyed anew.
        std::map<std::uint64_t, Piece> tail;
        for (auto it = last; it != pieces_.end(); ++it)
            tail.emplace(std::uint64_t(std::int64_t(it->first) + delta), std::move(it->second));
        pieces_.erase(first, pieces_.end());
        pieces_.merge(tail);
    }
    if (!data.empty())
        pieces_.emplace(at, Piece{data.size(), -1, data});
    size_ = std::uint64_t(std::int64_t(size_) + delta);
}

bool EditedStream::read(std::uint64_t at, char *out, std::size_t n) const {
    if (at + n > size_) {
        errno = EINVAL;
        return false;
    }
    while (n > 0) {
        auto it = pieces_.upper_bound(at);
        --it;
        const Piece &p = it->second;
        const std::uint64_t inside = at - it->first;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(n, p.length - inside));
        if (p.origin >= 0) {
            if (!preadAll(fd_, out, take, std::uint64_t(p.origin) + inside)) {
                failed_ = true;
                return false;
            }
        } else {
            std::memcpy(out, p.bytes.data() + inside, take);
        }
        out += take;
        at += take;
        n -= take;
    }
    return true;
}

TagLib::ByteVector EditedStream::readBlock(unsigned long length) {
    const std::uint64_t n = pos_ >= size_ ? 0 : std::min<std::uint64_t>(length, size_ - pos_);
    TagLib::ByteVector out(static_cast<unsigned int>(n), '\0');
    if (n > 0 && !read(pos_, out.data(), std::size_t(n)))
        return TagLib::ByteVector();
    pos_ += n;
    return out;
}

void EditedStream::writeBlock(const TagLib::ByteVector &data) {
    if (pos_ > size_)
        replace(size_, 0, std::string(std::size_t(pos_ - size_), '\0'));
    replace(pos_, data.size(), std::string(data.data(), data.size()));
    pos_ += data.size();
}

void EditedStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replaceLength) {
    replace(start, replaceLength, std::string(data.data(), data.size()));
    pos_ = start + data.size();
}

void EditedStream::removeBlock(unsigned long start, unsigned long length) {
    replace(start, length, std::string());
}

void EditedStream::seek(long offset, Position p) {
    std::int64_t base = p == Beginning ? 0 : p == Current ? std::int64_t(pos_) : std::int64_t(size_);
    pos_ = std::uint64_t(std::max<std::int64_t>(0, base + offset));
}

void EditedStream::truncate(long length) {
    const std::uint64_t want = std::uint64_t(std::max(0L, length));
    if (want < size_)
        replace(want, size_ - want, std::string());
    else if (want > size_)
        replace(size_, 0, std::string(std::size_t(want - size_), '\0'));
}

std::uint64_t EditedStream::memoryBytes() const {
    std::uint64_t n = 0;
    for (const auto &[at, p] : pieces_)
        n += p.bytes.size();
    return n;
}

bool EditedStream::writeTo(int out, const std::atomic<bool> *cancel) const {
    std::vector<char> buffer;
    bool kernelCopy = true;
    for (const auto &[at, p] : pieces_) {
        if (p.origin < 0) {
            if (cancelled(cancel) || !pwriteAll(out, p.bytes.data(), p.bytes.size(), at))
                return false;
            continue;
        }
        std::uint64_t done = 0;
        while (done < p.length) {
            if (cancelled(cancel))
                return false;
            const std::size_t step = std::size_t(std::min<std::uint64_t>(p.length - done, 8 * kBuffer));
            if (kernelCopy) {
                loff_t from = loff_t(p.origin) + loff_t(done), to = loff_t(at + done);
                const ssize_t n = ::copy_file_range(fd_, &from, out, &to, step, 0);
                if (n > 0) {
                    done += std::uint64_t(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0) {
                    errno = EIO;  // the original ended early
                    return false;
                }
                if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                    return false;
                kernelCopy = false;  // not between these file systems: through the buffer
            }
            buffer.resize(kBuffer);
            const std::size_t n = std::min(step, buffer.size());
            if (!preadAll(fd_, buffer.data(), n, std::uint64_t(p.origin) + done) ||
                !pwriteAll(out, buffer.data(), n, at + done))
                return false;
            done += n;
        }
    }
    return true;
}

bool EditedStream::sameAs(int fd, const std::atomic<bool> *cancel) const {
    std::vector<char> want(kBuffer), got(kBuffer);
    for (std::uint64_t at = 0; at < size_;) {
        if (cancelled(cancel))
            return false;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBuffer, size_ - at));
        if (!read(at, want.data(), n) || !preadAll(fd, got.data(), n, at) || std::memcmp(want.data(), got.data(), n) != 0)
            return false;
        at += n;
    }
    char extra;
    return ::pread(fd, &extra, 1, off_t(size_)) == 0;
}

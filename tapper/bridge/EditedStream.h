#pragma once

#include <taglib/tiostream.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// A file as it will be after an edit, without copying it: a list of pieces, each either a
// range of the original file (read from its descriptor when needed) or bytes in memory (what
// was written). TagLib edits through it as through a file; the copy is then written out piece
// by piece. Memory grows with what is written, never with the audio.
class EditedStream : public TagLib::IOStream {
public:
    EditedStream(int fd, std::uint64_t size);

    // IOStream
    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return long(pos_); }
    long length() override { return long(size_); }
    void truncate(long length) override;

    // Replaces `length` bytes at `at` (as the edited file has them) with `data`.
    void replace(std::uint64_t at, std::uint64_t length, const std::string &data);
    // Reads from the edited file; false when the original cannot be read.
    bool read(std::uint64_t at, char *out, std::size_t n) const;
    std::uint64_t size() const { return size_; }
    // Whether a read of the original failed (TagLib then saw short data).
    bool failed() const { return failed_; }

    struct Piece {
        std::uint64_t length = 0;
        std::int64_t origin = -1;  // offset in the original, or -1 for `bytes`
        std::string bytes;
    };
    // Keyed by where each piece starts in the edited file.
    const std::map<std::uint64_t, Piece> &pieces() const { return pieces_; }
    // Bytes held in memory.
    std::uint64_t memoryBytes() const;

    // Writes the edited file to `out` from its start. Original ranges are copied by the
    // kernel where it can, else through one fixed buffer. Stops with false (errno set) on a
    // failed read or write, or when `cancel` becomes true (errno ECANCELED).
    bool writeTo(int out, const std::atomic<bool> *cancel) const;
    // Whether `fd` holds exactly the edited file (read back through a fixed buffer).
    bool sameAs(int fd, const std::atomic<bool> *cancel) const;

private:
    void splitAt(std::uint64_t at);

    int fd_;
    std::uint64_t size_, pos_ = 0;
    mutable bool failed_ = false;
    std::map<std::uint64_t, Piece> pieces_;
};

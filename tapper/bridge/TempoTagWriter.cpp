#include "TempoTagWriter.h"

#include "EditedStream.h"
#include "TagLayout.h"

#include <QFile>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::function<void()> &beforeReplace() {
    static std::function<void()> hook;
    return hook;
}
std::atomic<bool> namedCopies{false};

QString sysError(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The copy: unnamed until it replaces the file, or (where the file system has no unnamed
// files) hidden and locked, so that a later Store can tell a copy nobody writes any more.
struct Copy {
    int dir = -1;
    int fd = -1;
    QByteArray name;  // while it has a hidden name
    ~Copy() {
        if (!name.isEmpty())
            ::unlinkat(dir, name.constData(), 0);
        if (fd >= 0)
            ::close(fd);
    }
};

QByteArray hiddenName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    QByteArray name(TempoTagWriter::kCopyPrefix);
    for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

bool isHiddenCopy(const char *name) {
    const size_t prefix = strlen(TempoTagWriter::kCopyPrefix);
    return strncmp(name, TempoTagWriter::kCopyPrefix, prefix) == 0 && strlen(name) == prefix + 6;
}

// Removes hidden copies of this user's that no Store holds any more (left by a process that
// was killed where the file system has no unnamed files).
void sweepStaleCopies(int dir) {
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent *e = ::readdir(listing)) {
        if (!isHiddenCopy(e->d_name))
            continue;
        Fd f;
        f.fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(listing);
}

bool makeCopy(Copy *copy, QString *error) {
    if (!namedCopies.load()) {
        copy->fd = ::openat(copy->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (copy->fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            *error = sysError("cannot create a copy beside the file");
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = hiddenName();
        copy->fd = ::openat(copy->dir, name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (copy->fd >= 0) {
            copy->name = name;
            ::flock(copy->fd, LOCK_EX);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = sysError("cannot create a copy beside the file");
    return false;
}

// Gives an unnamed copy a hidden name, so that it can be renamed over the file.
bool nameCopy(Copy *copy, QString *error) {
    if (!copy->name.isEmpty())
        return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = hiddenName();
        int rc = ::linkat(copy->fd, "", copy->dir, name.constData(), AT_EMPTY_PATH);
        if (rc != 0 && errno != EEXIST) {
            const QByteArray proc = "/proc/self/fd/" + QByteArray::number(copy->fd);
            rc = ::linkat(AT_FDCWD, proc.constData(), copy->dir, name.constData(), AT_SYMLINK_FOLLOW);
        }
        if (rc == 0) {
            copy->name = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = sysError("cannot name the copy");
    return false;
}

// Extended attributes (comments, tags, security labels a file manager keeps) go with the copy.
bool copyXattrs(int from, int to, QString *error) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? true : (*error = sysError("cannot list extended attributes"), false);
    std::vector<char> names(size_t(size) + 1);
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got < 0) {
        *error = sysError("cannot list extended attributes");
        return false;
    }
    for (ssize_t off = 0; off < got; off += ssize_t(strlen(names.data() + off)) + 1) {
        const char *name = names.data() + off;
        const ssize_t len = ::fgetxattr(from, name, nullptr, 0);
        if (len < 0) {
            *error = sysError("cannot read an extended attribute");
            return false;
        }
        std::vector<char> value(size_t(len) + 1);
        const ssize_t vlen = ::fgetxattr(from, name, value.data(), value.size());
        if (vlen < 0 || ::fsetxattr(to, name, value.data(), size_t(vlen), 0) != 0) {
            *error = sysError("cannot copy an extended attribute");
            return false;
        }
    }
    return true;
}

// Whether this user may write the file, as the kernel decides (ACLs included). The superuser
// writes anything, so for it the bits decide as they stand: none set, no writing.
bool userMayWrite(int dir, const char *base, const struct stat &st) {
    if (::geteuid() == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return false;
    return ::faccessat(dir, base, W_OK, AT_EACCESS) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

TagLib::ByteVector vec(const std::string &s) { return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size())); }
std::string str(const TagLib::ByteVector &v) { return std::string(v.data(), v.size()); }

// A new ID3v2.4 tag holding the tempo, and the fields of `other` (the file's ID3v1 or INFO
// tag, which stays as it is): players that prefer the new tag still show title and artist.
std::string newId3Tag(const TagLib::Tag *other, int bpm) {
    TagLib::ID3v2::Tag tag;
    if (other)
        TagLib::Tag::duplicate(other, &tag, false);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    frame->setText(TagLib::String::number(bpm));
    tag.addFrame(frame);
    return str(tag.render(TagLib::ID3v2::v4));
}

std::string chunkHeader(const std::string &id, std::uint32_t size, bool little) {
    std::string h = id;
    for (int i = 0; i < 4; ++i)
        h += char(size >> (little ? 8 * i : 24 - 8 * i));
    return h;
}

// The ID3 chunk of a WAV or AIFF file, with the tempo; the form's size follows.
bool editChunks(EditedStream &es, const TagLayout::Layout &l, int bpm, QString *error) {
    const bool little = l.kind == TagLayout::Kind::Wav;
    std::string tag, why;
    std::string id = little ? "id3 " : "ID3 ";
    std::uint64_t at = l.form.at + l.form.length, length = 0;
    if (l.hasTag) {
        std::string old(size_t(l.tag.length), '\0');
        es.read(l.tag.at, old.data(), old.size());
        if (!TagLayout::id3WithTempo(old, bpm, &tag, &why)) {
            *error = QString::fromStdString(why);
            return false;
        }
        es.read(l.chunk.at, id.data(), 4);
        at = l.chunk.at;
        length = l.chunk.length;
    } else {
        std::unique_ptr<TagLib::RIFF::Info::Tag> info;
        if (!l.infoChunk.empty())
            info = std::make_unique<TagLib::RIFF::Info::Tag>(vec(l.infoChunk));
        tag = newId3Tag(info.get(), bpm);
    }
    std::string chunk = chunkHeader(id, std::uint32_t(tag.size()), little) + tag;
    if (chunk.size() & 1)
        chunk += '\0';
    const std::uint64_t form = l.form.length - 8 + chunk.size() - length;
    if (form > 0xffffffffu) {
        *error = QStringLiteral("the file would grow past the size its format can hold");
        return false;
    }
    es.replace(at, length, chunk);
    std::string size;
    for (int i = 0; i < 4; ++i)
        size += char(form >> (little ? 8 * i : 24 - 8 * i));
    es.replace(4, 4, size);
    return true;
}

// The FLAC comment block with the tempo; a padding block gives or takes the difference.
bool editFlac(EditedStream &es, const TagLayout::Layout &l, int bpm, QString *error) {
    std::string block, why;
    std::string old;
    bool last = false;
    if (l.hasTag) {
        old.resize(size_t(l.tag.length));
        es.read(l.tag.at, old.data(), old.size());
        last = std::uint8_t(old[0]) & 0x80;
    } else {
        last = l.flacLastBlock.at + l.flacLastBlock.length == l.flacStreamInfoEnd;
    }
    if (!TagLayout::flacCommentWithTempo(old, bpm, last, &block, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    const std::int64_t grow = std::int64_t(block.size()) - std::int64_t(old.size());
    // The padding block, when there is one after the comment, gives or takes what the comment
    // gains or loses (it keeps at least its header), and the audio stays where it is.
    const std::uint64_t at = l.hasTag ? l.tag.at : l.flacStreamInfoEnd;
    if (l.flacPadding.length && l.flacPadding.at >= at && std::int64_t(l.flacPadding.length) - 4 >= grow &&
        std::int64_t(l.flacPadding.length) - 4 - grow < (1 << 24)) {
        const std::uint64_t n = std::uint64_t(std::int64_t(l.flacPadding.length) - 4 - grow);
        char head = 0;
        es.read(l.flacPadding.at, &head, 1);
        std::string padding{head, char(n >> 16), char(n >> 8), char(n)};
        padding.resize(size_t(4 + n), '\0');
        es.replace(l.flacPadding.at, l.flacPadding.length, padding);
    }
    if (!l.hasTag && last) {
        // STREAMINFO was the last block: the new comment is.
        char head = 0;
        es.read(l.flacLastBlock.at, &head, 1);
        es.replace(l.flacLastBlock.at, 1, std::string(1, char(head & 0x7f)));
    }
    es.replace(at, old.size(), block);
    return true;
}

// The offset of the second page of an Ogg stream, or 0.
std::uint64_t oggSecondPage(EditedStream &es) {
    char h[27];
    if (es.size() < 27 || !es.read(0, h, 27) || std::memcmp(h, "OggS", 4) != 0)
        return 0;
    const size_t segments = std::uint8_t(h[26]);
    std::string lacing(segments, '\0');
    if (!es.read(27, lacing.data(), segments))
        return 0;
    std::uint64_t at = 27 + segments;
    for (char c : lacing)
        at += std::uint8_t(c);
    return at;
}

std::uint32_t oggCrc(const char *data, size_t size) {
    std::uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= std::uint32_t(static_cast<unsigned char>(data[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// TagLib writes the comment block of FLAC in Ogg without the flag that marks it as the last
// metadata block when the original had it, and then neither it nor players find the audio.
// The flag is set again and the page's checksum renewed.
void keepOggFlacLastBlock(bool wasLast, EditedStream &es) {
    const std::uint64_t page = oggSecondPage(es);
    if (!wasLast || !page || page + 27 > es.size())
        return;
    char h[27];
    es.read(page, h, 27);
    const size_t segments = std::uint8_t(h[26]);
    std::string lacing(segments, '\0');
    es.read(page + 27, lacing.data(), segments);
    std::uint64_t body = 0;
    for (char c : lacing)
        body += std::uint8_t(c);
    std::string whole(size_t(27 + segments + body), '\0');
    if (!body || !es.read(page, whole.data(), whole.size()) || std::uint8_t(whole[27 + segments]) != 0x04)
        return;
    whole[27 + segments] = char(0x84);
    std::memset(whole.data() + 22, 0, 4);
    const std::uint32_t crc = oggCrc(whole.data(), whole.size());
    for (int i = 0; i < 4; ++i)
        whole[22 + size_t(i)] = char(crc >> (8 * i));
    es.replace(page, whole.size(), whole);
}

// The tempo through TagLib, for the formats whose tags it rewrites whole (Ogg, MPEG-4).
bool editWithTagLib(EditedStream &es, const TagLayout::Layout &l, int bpm, QString *error) {
    const TagLib::String text = TagLib::String::number(bpm);
    bool saved = false;
    if (l.kind == TagLayout::Kind::Mp4) {
        TagLib::MP4::File file(&es, false);
        if (!file.isValid() || !file.tag()) {
            *error = QStringLiteral("the file's atoms cannot be read");
            return false;
        }
        file.tag()->setItem("tmpo", TagLib::MP4::Item(bpm));
        saved = file.save();
    } else {
        bool flacWasLast = false;
        if (const std::uint64_t page = oggSecondPage(es)) {
            char h[27];
            if (page + 28 <= es.size() && es.read(page, h, 27)) {
                char first = 0;
                es.read(page + 27 + std::uint8_t(h[26]), &first, 1);
                flacWasLast = std::uint8_t(first) == 0x84;
            }
        }
        std::unique_ptr<TagLib::Ogg::File> file;
        TagLib::Ogg::XiphComment *comment = nullptr;
        bool oggFlac = false;
        if (TagLib::Ogg::Vorbis::File::isSupported(&es)) {
            auto *f = new TagLib::Ogg::Vorbis::File(&es, false);
            file.reset(f);
            comment = f->tag();
        } else if (TagLib::Ogg::Opus::File::isSupported(&es)) {
            auto *f = new TagLib::Ogg::Opus::File(&es, false);
            file.reset(f);
            comment = f->tag();
        } else if (TagLib::Ogg::FLAC::File::isSupported(&es)) {
            auto *f = new TagLib::Ogg::FLAC::File(&es, false);
            file.reset(f);
            comment = f->tag();
            oggFlac = true;
        } else if (TagLib::Ogg::Speex::File::isSupported(&es)) {
            auto *f = new TagLib::Ogg::Speex::File(&es, false);
            file.reset(f);
            comment = f->tag();
        }
        if (!file || !file->isValid() || !comment) {
            *error = QStringLiteral("the Ogg file's stream cannot be read");
            return false;
        }
        comment->addField("BPM", text, true);
        saved = file->save();
        file.reset();
        if (saved && oggFlac)
            keepOggFlacLastBlock(flacWasLast, es);
    }
    if (!saved || es.failed()) {
        *error = es.failed() ? sysError("cannot read the file") : QStringLiteral("the tags cannot be written");
        return false;
    }
    return true;
}

// The tempo into the leading ID3v2 tag of an MP3 or TTA file, or a new one.
bool editLeadingId3(EditedStream &es, const TagLayout::Layout &l, int bpm, QString *error) {
    if (l.hasTag) {
        std::string old(size_t(l.tag.length), '\0'), tag, why;
        es.read(0, old.data(), old.size());
        if (!TagLayout::id3WithTempo(old, bpm, &tag, &why)) {
            *error = QString::fromStdString(why);
            return false;
        }
        es.replace(0, old.size(), tag);
        return true;
    }
    // The ID3v1 tag at the end, if any, stays; the new tag starts with its fields.
    std::unique_ptr<TagLib::ID3v1::Tag> v1;
    if (es.size() >= 128) {
        std::string end(128, '\0');
        if (es.read(es.size() - 128, end.data(), 128) && end.compare(0, 3, "TAG") == 0) {
            TagLib::MPEG::File file(&es, TagLib::ID3v2::FrameFactory::instance(), false);
            if (file.isValid() && file.hasID3v1Tag()) {
                v1 = std::make_unique<TagLib::ID3v1::Tag>();
                TagLib::Tag::duplicate(file.ID3v1Tag(), v1.get(), true);
            }
        }
    }
    es.replace(0, 0, newId3Tag(v1.get(), bpm));
    return true;
}

QString kindRefusal(const TagLayout::Layout &l) {
    const QString name = QString::fromStdString(l.name);
    switch (l.kind) {
    case TagLayout::Kind::Unknown:
        return QStringLiteral("not a kind of sound file Store writes tags into");
    case TagLayout::Kind::NoTempoTag:
        return QStringLiteral("%1 files have no tag that can hold a tempo").arg(name);
    case TagLayout::Kind::Unwritten:
        return QStringLiteral("Store does not write tags into %1 files").arg(name);
    default:
        return {};
    }
}

}  // namespace

void TempoTagWriter::setBeforeReplace(std::function<void()> hook) { beforeReplace() = std::move(hook); }
void TempoTagWriter::setNamedCopies(bool named) { namedCopies.store(named); }

bool TempoTagWriter::write(const QString &path, int bpm, QString *error, const std::atomic<bool> *cancel) {
    return write(QFile::encodeName(path), bpm, error, cancel);
}

bool TempoTagWriter::write(const QByteArray &path, int bpm, QString *error, const std::atomic<bool> *cancel) {
    QString ignored;
    if (!error)
        error = &ignored;
    auto interrupted = [&] {
        if (cancel && cancel->load()) {
            *error = QStringLiteral("interrupted; the file was left as it was");
            return true;
        }
        return false;
    };
    // A link is followed: the file it points to gets the tag, the link stays a link.
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr) {
        *error = errno == ENOENT ? QStringLiteral("no such file") : sysError("cannot find the file");
        return false;
    }
    const QByteArray target(resolved);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : target.left(slash);
    const QByteArray base = target.mid(slash + 1);
    // Everything after this happens in the folder as it is now, even if it is renamed.
    Fd dir;
    dir.fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        *error = sysError("cannot open the file's folder");
        return false;
    }
    Fd in;
    // Without waiting: a FIFO at the path would block a plain open until someone writes to it.
    in.fd = ::openat(dir.fd, base.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in.fd < 0) {
        *error = errno == ENOENT ? QStringLiteral("no such file") : sysError("cannot open the file");
        return false;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    if (!userMayWrite(dir.fd, base.constData(), st)) {
        *error = QStringLiteral("the file is write-protected (you have no permission to change it)");
        return false;
    }
    if (st.st_nlink > 1) {
        *error = QStringLiteral("the file has other names (hard links); storing would part them, so it was left as it was");
        return false;
    }

    const auto original = [&](std::uint64_t at, char *out, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = ::pread(in.fd, out + done, n - done, off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    };
    const TagLayout::Layout before = TagLayout::read(original, std::uint64_t(st.st_size));
    if (!before.refusal.empty()) {
        *error = QString::fromStdString(before.refusal);
        return false;
    }
    if (const QString refusal = kindRefusal(before); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }

    // The edit, in memory over the original.
    EditedStream es(in.fd, std::uint64_t(st.st_size));
    bool edited = false;
    std::vector<std::string> newTag;
    switch (before.kind) {
    case TagLayout::Kind::Mpeg:
    case TagLayout::Kind::TrueAudio:
        edited = editLeadingId3(es, before, bpm, error);
        newTag = {"id3v2"};
        break;
    case TagLayout::Kind::Wav:
    case TagLayout::Kind::Aiff:
        edited = editChunks(es, before, bpm, error);
        newTag = {"chunk-id3v2"};
        break;
    case TagLayout::Kind::Flac:
        edited = editFlac(es, before, bpm, error);
        newTag = {"vorbis-"};
        break;
    case TagLayout::Kind::Ogg:
    case TagLayout::Kind::Mp4:
        edited = editWithTagLib(es, before, bpm, error);
        newTag = {"mp4/moov/udta", "mp4-item"};
        break;
    default:
        break;
    }
    if (!edited)
        return false;
    if (es.failed()) {
        *error = sysError("cannot read the file");
        return false;
    }

    // The edited file, read back block by block: only the tempo may differ.
    const auto copyReader = [&](std::uint64_t at, char *out, std::size_t n) { return es.read(at, out, n); };
    const TagLayout::Layout after = TagLayout::read(copyReader, es.size());
    if (!after.refusal.empty() || after.tempo != std::to_string(bpm)) {
        *error = QStringLiteral("the copy with the tempo does not read back");
        return false;
    }
    std::vector<char> a, b;
    const auto same = [&](const TagLayout::Range &x, const TagLayout::Range &y) {
        // A range the edit left where it was in the original is the same without reading it.
        const auto &pieces = es.pieces();
        auto it = pieces.upper_bound(y.at);
        if (it != pieces.begin()) {
            --it;
            const EditedStream::Piece &p = it->second;
            if (p.origin >= 0 && y.at + y.length <= it->first + p.length &&
                std::uint64_t(p.origin) + (y.at - it->first) == x.at)
                return true;
        }
        a.resize(1 << 20);
        b.resize(1 << 20);
        for (std::uint64_t done = 0; done < x.length;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(a.size(), x.length - done));
            if (!original(x.at + done, a.data(), n) || !es.read(y.at + done, b.data(), n) || std::memcmp(a.data(), b.data(), n) != 0)
                return false;
            done += n;
        }
        return true;
    };
    const std::string changed = TagLayout::difference(before, after, before.hasTag ? std::vector<std::string>{} : newTag, same);
    if (!changed.empty()) {
        *error = QStringLiteral("storing would lose or change %1; the file was left as it was").arg(QString::fromStdString(changed));
        return false;
    }
    if (interrupted())
        return false;

    Copy copy;
    copy.dir = dir.fd;
    sweepStaleCopies(dir.fd);
    if (!makeCopy(&copy, error))
        return false;
    if (!es.writeTo(copy.fd, cancel)) {
        if (!interrupted())
            *error = sysError("cannot write the copy");
        return false;
    }
    if (!copyXattrs(in.fd, copy.fd, error))
        return false;
    // Owner and group first: changing them can clear set-id bits that the mode then restores.
    // A user may give the copy only a group of their own; a file of another group is left.
    if (::fchown(copy.fd, st.st_uid, st.st_gid) != 0) {
        if (st.st_uid != ::geteuid()) {
            *error = QStringLiteral("the file belongs to another user, and a copy cannot be given to them");
            return false;
        }
        if (::fchown(copy.fd, uid_t(-1), st.st_gid) != 0) {
            *error = QStringLiteral("the file belongs to a group you are not in, and a copy cannot be given to it");
            return false;
        }
    }
    if (::fchmod(copy.fd, st.st_mode & 07777) != 0) {
        *error = sysError("cannot keep the file's permissions");
        return false;
    }
    if (::fsync(copy.fd) != 0) {
        *error = sysError("cannot write the copy to disk");
        return false;
    }
    if (!es.sameAs(copy.fd, cancel)) {
        if (!interrupted())
            *error = QStringLiteral("the copy does not read back as it was written");
        return false;
    }
    if (const auto &hook = beforeReplace())
        hook();
    if (interrupted())
        return false;
    if (!nameCopy(&copy, error))
        return false;
    // The path must still name the file that was read, unchanged: another program may have
    // replaced, edited, moved or deleted it meanwhile.
    struct stat now {}, still {};
    if (::fstatat(dir.fd, base.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(in.fd, &still) != 0 ||
        !sameFile(now, st) || !sameFile(still, st)) {
        *error = QStringLiteral("the file changed meanwhile; it was left as it is now");
        return false;
    }
    if (::renameat(dir.fd, copy.name.constData(), dir.fd, base.constData()) != 0) {
        *error = sysError("cannot replace the file");
        return false;
    }
    copy.name.clear();
    ::fsync(dir.fd);
    return true;
}

#include "TempoTagWriter.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unknownframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <typeinfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

QString sysError(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))); }

// Closes a descriptor and removes the hidden copy unless it was renamed into place.
struct TempCopy {
    QByteArray path;
    int fd = -1;
    bool keep = false;
    ~TempCopy() {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readWhole(int fd, off_t size, TagLib::ByteVector *data, QString *error) {
    data->resize(static_cast<unsigned int>(size));
    size_t done = 0;
    while (done < size_t(size)) {
        const ssize_t got = ::pread(fd, data->data() + done, size_t(size) - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = sysError("cannot read the file");
            return false;
        }
        if (got == 0) {
            *error = QStringLiteral("the file shrank while it was read");
            return false;
        }
        done += size_t(got);
    }
    return true;
}

// Every byte or a reason: a short write (a full disk, a quota) is an error, never success.
bool writeWhole(int fd, const char *data, size_t size, QString *error) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            *error = sysError("cannot write the copy");
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// The copy as it lies on disk, compared with what was meant to be written.
bool sameOnDisk(int fd, const TagLib::ByteVector &want, QString *error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != off_t(want.size())) {
        *error = QStringLiteral("the copy was not written completely");
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (size_t at = 0; at < want.size();) {
        const ssize_t got = ::pread(fd, buffer.data(), std::min(buffer.size(), want.size() - at), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || std::memcmp(buffer.data(), want.data() + at, size_t(got)) != 0) {
            *error = QStringLiteral("the copy does not read back as it was written");
            return false;
        }
        at += size_t(got);
    }
    return true;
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

// The write bit that applies to this user: the owner's, the group's or everyone's. The
// superuser writes anything, so it follows the bits as they stand: none set, no writing.
bool userMayWrite(const struct stat &st) {
    const uid_t uid = ::geteuid();
    if (uid == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == uid)
        return (st.st_mode & S_IWUSR) != 0;
    bool inGroup = st.st_gid == ::getegid();
    if (!inGroup) {
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(n, 0)));
        if (n > 0 && ::getgroups(n, groups.data()) == n)
            inGroup = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

// Where the audio stream starts: after an ID3v2 tag when the file begins with one.
size_t afterId3v2(const TagLib::ByteVector &data) {
    if (!data.startsWith("ID3") || data.size() < 10)
        return 0;
    const auto b = [&](unsigned int i) { return size_t(static_cast<unsigned char>(data[i]) & 0x7f); };
    return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((data[5] & 0x10) ? 10 : 0);
}

bool hasAt(const TagLib::ByteVector &data, size_t at, const char *marker) {
    const size_t n = strlen(marker);
    return at + n <= data.size() && std::memcmp(data.data() + at, marker, n) == 0;
}

// Opens a file held in a stream by what it contains (`data`, the same bytes). The types
// with a marker at a fixed place come first; MPEG audio, which is told only by frame sync,
// after them; TagLib's own detection for the rest.
TagLib::FileRef openByContent(const TagLib::ByteVector &data, TagLib::IOStream *stream) {
    auto *factory = TagLib::ID3v2::FrameFactory::instance();
    if (hasAt(data, 0, "OggS")) {
        if (TagLib::Ogg::Vorbis::File::isSupported(stream))
            return TagLib::FileRef(new TagLib::Ogg::Vorbis::File(stream, false));
        if (TagLib::Ogg::Opus::File::isSupported(stream))
            return TagLib::FileRef(new TagLib::Ogg::Opus::File(stream, false));
        if (TagLib::Ogg::FLAC::File::isSupported(stream))
            return TagLib::FileRef(new TagLib::Ogg::FLAC::File(stream, false));
        if (TagLib::Ogg::Speex::File::isSupported(stream))
            return TagLib::FileRef(new TagLib::Ogg::Speex::File(stream, false));
        return TagLib::FileRef();
    }
    if (hasAt(data, 4, "ftyp"))
        return TagLib::FileRef(new TagLib::MP4::File(stream, false));
    if (hasAt(data, afterId3v2(data), "fLaC"))
        return TagLib::FileRef(new TagLib::FLAC::File(stream, factory, false));
    if (TagLib::MPEG::File::isSupported(stream))
        return TagLib::FileRef(new TagLib::MPEG::File(stream, factory, false));
    return TagLib::FileRef(stream, false);
}

// The offset of the first packet on an Ogg stream's second page (the comment header), or 0.
size_t oggSecondPagePacket(const TagLib::ByteVector &data) {
    for (size_t at = 0; hasAt(data, at, "OggS") && at + 27 <= data.size();) {
        const size_t segments = static_cast<unsigned char>(data[static_cast<unsigned int>(at + 26)]);
        size_t body = 0;
        for (size_t i = 0; i < segments && at + 27 + i < data.size(); ++i)
            body += static_cast<unsigned char>(data[static_cast<unsigned int>(at + 27 + i)]);
        if (data.toUInt(static_cast<unsigned int>(at + 18), false) == 1)
            return at + 27 + segments < data.size() ? at + 27 + segments : 0;
        at += 27 + segments + body;
    }
    return 0;
}

quint32 oggCrc(const char *data, size_t size) {
    quint32 crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= quint32(static_cast<unsigned char>(data[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// TagLib writes the comment block of FLAC in Ogg without the flag that marks it as the last
// metadata block, and then neither it nor players find the audio. The flag the original had
// is set again and the page's checksum renewed.
void keepOggFlacLastBlock(const TagLib::ByteVector &original, TagLib::ByteVector *copy) {
    const size_t was = oggSecondPagePacket(original), now = oggSecondPagePacket(*copy);
    if (!was || !now)
        return;
    const auto head = [](const TagLib::ByteVector &d, size_t at) { return static_cast<unsigned char>(d[static_cast<unsigned int>(at)]); };
    if (head(original, was) != 0x84 || head(*copy, now) != 0x04)
        return;
    size_t page = now;
    while (page > 0 && !hasAt(*copy, page, "OggS"))
        --page;
    const size_t segments = head(*copy, page + 26);
    size_t end = page + 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        end += head(*copy, page + 27 + i);
    char *d = copy->data();
    d[now] = char(0x84);
    std::memset(d + page + 22, 0, 4);
    const quint32 crc = oggCrc(d + page, end - page);
    for (int i = 0; i < 4; ++i)
        d[page + 22 + i] = char(crc >> (8 * i));
}

quint32 le32(const TagLib::ByteVector &d, size_t at) { return d.toUInt(static_cast<unsigned int>(at), false); }

// A FLAC comment block names how many fields it holds. When TagLib keeps fewer (the
// block's length is declared too short, a field has no "="), saving would write the tag
// without them.
bool flacCommentsWhole(const TagLib::ByteVector &data, TagLib::FLAC::File *file) {
    size_t at = afterId3v2(data);
    if (!hasAt(data, at, "fLaC"))
        return true;
    at += 4;
    for (;;) {
        if (at + 4 > data.size())
            return true;
        const unsigned char head = static_cast<unsigned char>(data[static_cast<unsigned int>(at)]);
        const size_t length = data.toUInt(static_cast<unsigned int>(at + 1), 3U, true);
        if ((head & 0x7f) == 4) {
            const size_t body = at + 4;
            if (body + 4 > data.size())
                return false;
            const size_t vendor = le32(data, body);
            if (body + 8 + vendor > data.size() || vendor + 8 > length)
                return false;
            const size_t declared = le32(data, body + 4 + vendor);
            TagLib::Ogg::XiphComment *comment = file->xiphComment(false);
            const size_t kept = comment ? size_t(comment->fieldCount()) + comment->pictureList().size() : 0;
            return kept >= declared;
        }
        if (head & 0x80)
            return true;
        at += 4 + length;
    }
}

QString digitsOf(const TagLib::ID3v2::Frame *frame) {
    QString digits;
    if (const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame)) {
        for (const char c : text->toString().to8Bit())
            if (c >= '0' && c <= '9')
                digits += QLatin1Char(c);
    } else if (const auto *raw = dynamic_cast<const TagLib::ID3v2::UnknownFrame *>(frame)) {
        const TagLib::ByteVector d = raw->data();
        for (unsigned int i = 1; i < d.size(); ++i)  // the first byte is the text encoding
            if (d[i] >= '0' && d[i] <= '9')
                digits += QLatin1Char(d[i]);
    }
    return digits;
}

// An ID3v2.2 tag keeps the day and month ("TDA", DDMM) and the time ("TIM", HHMM) apart from
// the year. TagLib writes 2.3 or 2.4 and drops these two frames; they go into the recording
// date, which TagLib writes into 2.3 as its own day and time frames again.
bool carryId3v22Date(TagLib::ID3v2::Tag *tag) {
    const TagLib::ID3v2::FrameList days = tag->frameList("TDA");
    const TagLib::ID3v2::FrameList times = tag->frameList("TIM");
    if (days.isEmpty() && times.isEmpty())
        return false;
    const TagLib::ID3v2::FrameList years = tag->frameList("TDRC");
    const QString year = years.isEmpty() ? QString() : QString::fromStdString(years.front()->toString().to8Bit(true));
    const QString day = days.isEmpty() ? QString() : digitsOf(days.front());
    const QString time = times.isEmpty() ? QString() : digitsOf(times.front());
    if (year.size() != 4 || day.size() != 4 || (!time.isEmpty() && time.size() != 4))
        return false;  // nothing whole to carry: the read-back check refuses the loss
    QString date = year + QLatin1Char('-') + day.mid(2, 2) + QLatin1Char('-') + day.left(2);
    if (!time.isEmpty())
        date += QLatin1Char('T') + time.left(2) + QLatin1Char(':') + time.mid(2, 2);
    tag->removeFrames("TDRC");
    tag->removeFrames("TDA");
    tag->removeFrames("TIM");
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TDRC", TagLib::String::Latin1);
    frame->setText(TagLib::String(date.toStdString()));
    tag->addFrame(frame);
    return true;
}

// Sets the tempo in the tags the file has; false with a reason when TagLib cannot.
// `carriedDate` tells the read-back check that an ID3v2.2 date gained its day.
bool setTempo(TagLib::File *any, int bpm, bool *carriedDate, QString *error) {
    const TagLib::String text = TagLib::String::number(bpm);
    auto unreadable = [&] {
        *error = QStringLiteral("TagLib cannot read the file");
        return false;
    };
    auto unsaved = [&] {
        *error = QStringLiteral("TagLib cannot save the file");
        return false;
    };
    if (auto *file = dynamic_cast<TagLib::MPEG::File *>(any)) {
        if (file->firstFrameOffset() < 0)
            return unreadable();  // no MPEG audio frame: not a file to write tags into
        const bool had = file->hasID3v2Tag();
        const int version = had ? int(file->ID3v2Tag()->header()->majorVersion()) : 4;
        TagLib::ID3v2::Tag *tag = file->ID3v2Tag(true);
        // Players read a new ID3v2 tag in preference to an ID3v1 tag: it starts with the
        // ID3v1 tag's fields, so that the track keeps its title and artist for them.
        if (!had && file->hasID3v1Tag())
            TagLib::Tag::duplicate(file->ID3v1Tag(), tag, false);
        if (version == 2)
            *carriedDate = carryId3v22Date(tag);
        tag->removeFrames("TBPM");
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
        frame->setText(text);
        tag->addFrame(frame);
        // Only the ID3v2 tag is written; ID3v1 and APE tags are left as they are. TagLib
        // writes versions 2.3 and 2.4: a 2.2 tag becomes 2.3, the nearest that players read alike.
        const auto id3Version = version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
        return file->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, id3Version,
                          TagLib::File::DoNotDuplicate) || unsaved();
    }
    if (auto *file = dynamic_cast<TagLib::MP4::File *>(any)) {
        if (!file->tag())
            return unreadable();
        file->tag()->setItem("tmpo", TagLib::MP4::Item(bpm));
        return file->save() || unsaved();
    }
    if (auto *file = dynamic_cast<TagLib::FLAC::File *>(any)) {
        file->xiphComment(true)->addField("BPM", text, true);
        return file->save() || unsaved();
    }
    // Ogg Vorbis, Opus, Speex and Ogg FLAC all carry a Xiph comment.
    if (auto *comment = dynamic_cast<TagLib::Ogg::XiphComment *>(any->tag())) {
        comment->addField("BPM", text, true);
        return any->save() || unsaved();
    }
    TagLib::PropertyMap props = any->properties();
    props.replace("BPM", TagLib::StringList(text));
    if (!any->setProperties(props).isEmpty() || !any->properties().contains("BPM")) {
        *error = QStringLiteral("the file's tags have no tempo field");
        return false;
    }
    return any->save() || unsaved();
}

// The first tag of `before` that `after` lost or changed, or an empty string. The tempo is
// the one field that changes; a date may only gain the day carried from an ID3v2.2 tag.
QString lostTag(const TagLib::PropertyMap &before, const TagLib::PropertyMap &after, int bpm, bool carriedDate) {
    for (const auto &[key, values] : before) {
        if (key == "BPM")
            continue;
        const auto found = after.find(key);
        if (found == after.end())
            return QString::fromStdString(key.to8Bit(true));
        if (found->second == values)
            continue;
        const bool dateGained = carriedDate && key == "DATE" && values.size() == 1 && found->second.size() == 1 &&
                                found->second.front().startsWith(values.front());
        if (!dateGained)
            return QString::fromStdString(key.to8Bit(true));
    }
    for (const TagLib::String &other : before.unsupportedData()) {
        if (carriedDate && (other == "UNKNOWN/TDA" || other == "UNKNOWN/TIM" || other == "TDA" || other == "TIM"))
            continue;
        if (!after.unsupportedData().contains(other))
            return QString::fromStdString(other.to8Bit(true));
    }
    const auto tempo = after.find("BPM");
    if (tempo == after.end() || tempo->second != TagLib::StringList(TagLib::String::number(bpm)))
        return QStringLiteral("BPM");
    return {};
}

}  // namespace

bool TempoTagWriter::write(const QString &path, int bpm, QString *error) { return write(QFile::encodeName(path), bpm, error); }

bool TempoTagWriter::write(const QByteArray &path, int bpm, QString *error) {
    QString ignored;
    if (!error)
        error = &ignored;
    // A link is followed: the file it points to gets the tag, the link stays a link.
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr) {
        *error = errno == ENOENT ? QStringLiteral("no such file") : sysError("cannot find the file");
        return false;
    }
    const QByteArray target(resolved);
    Fd in;
    // Without waiting: a FIFO at the path would block a plain open until someone writes to it.
    in.fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0) {
        *error = sysError("cannot open the file");
        return false;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    if (!userMayWrite(st)) {
        *error = QStringLiteral("the file is write-protected (you have no permission to change it)");
        return false;
    }
    if (st.st_size > off_t(UINT_MAX / 2)) {
        *error = QStringLiteral("the file is too large");
        return false;
    }
    TagLib::ByteVector original;
    if (!readWhole(in.fd, st.st_size, &original, error))
        return false;

    // TagLib edits a copy in memory; nothing reaches the disk until it has been checked.
    TagLib::ByteVectorStream edited(original);
    TagLib::FileRef file = openByContent(original, &edited);
    if (file.isNull() || !file.file()->isValid()) {
        *error = QStringLiteral("TagLib cannot read the file");
        return false;
    }
    const TagLib::PropertyMap before = file.file()->properties();
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file.file()); flac && !flacCommentsWhole(original, flac)) {
        *error = QStringLiteral("the file's comment block is damaged; storing would lose some of its tags");
        return false;
    }
    bool carriedDate = false;
    if (!setTempo(file.file(), bpm, &carriedDate, error))
        return false;
    TagLib::ByteVector &copy = *edited.data();
    if (dynamic_cast<TagLib::Ogg::FLAC::File *>(file.file()))
        keepOggFlacLastBlock(original, &copy);

    // The copy's tags, read back: every tag of the original, the same value, and the tempo.
    {
        TagLib::ByteVectorStream check(copy);
        TagLib::FileRef back = openByContent(copy, &check);
        if (back.isNull() || !back.file()->isValid() || typeid(*back.file()) != typeid(*file.file())) {
            *error = QStringLiteral("the copy with the tempo does not read back");
            return false;
        }
        const QString lost = lostTag(before, back.file()->properties(), bpm, carriedDate);
        if (!lost.isEmpty()) {
            *error = QStringLiteral("storing would lose or change the tag %1; the file was left as it was").arg(lost);
            return false;
        }
    }

    // A short hidden name beside the original: a name at the length limit still gets a copy.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : target.left(slash);
    TempCopy temp;
    temp.path = folder + (folder.endsWith('/') ? "" : "/") + ".pw-XXXXXX";
    temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        temp.path.clear();
        *error = sysError("cannot create a copy beside the file");
        return false;
    }
    if (!writeWhole(temp.fd, copy.data(), copy.size(), error) || !copyXattrs(in.fd, temp.fd, error))
        return false;
    // Owner first: changing the owner can clear set-id bits that the mode then restores.
    if (::fchown(temp.fd, st.st_uid, st.st_gid) != 0 && (st.st_uid != ::geteuid() || errno != EPERM)) {
        *error = st.st_uid != ::geteuid() ? QStringLiteral("the file belongs to another user, and a copy cannot be given to them")
                                          : sysError("cannot keep the file's owner");
        return false;
    }
    if (::fchmod(temp.fd, st.st_mode & 07777) != 0) {
        *error = sysError("cannot keep the file's permissions");
        return false;
    }
    if (::fsync(temp.fd) != 0) {
        *error = sysError("cannot write the copy to disk");
        return false;
    }
    if (!sameOnDisk(temp.fd, copy, error))
        return false;
    if (::rename(temp.path.constData(), target.constData()) != 0) {
        *error = sysError("cannot replace the file");
        return false;
    }
    temp.keep = true;
    Fd dir;
    dir.fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

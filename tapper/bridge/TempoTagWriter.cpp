#include "TempoTagWriter.h"

#include <QFileInfo>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

QString sysError(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))); }

// Closes a descriptor and removes the temporary copy unless it was renamed into place.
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

bool copyContents(int from, int to, QString *error) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = sysError("cannot read the file");
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                *error = sysError("cannot write the copy");
                return false;
            }
            done += put;
        }
    }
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

// Sets the tempo in the tags the file has; false with a reason when TagLib cannot.
bool setTempo(const QByteArray &path, int bpm, QString *error) {
    const TagLib::String text = TagLib::String::number(bpm);
    const QString suffix = QFileInfo(QString::fromLocal8Bit(path)).suffix().toLower();
    auto unreadable = [&] {
        *error = QStringLiteral("TagLib cannot read the file");
        return false;
    };
    auto unsaved = [&] {
        *error = QStringLiteral("TagLib cannot save the file");
        return false;
    };
    if (suffix == QLatin1String("mp3") || suffix == QLatin1String("mp2") || suffix == QLatin1String("mpga")) {
        TagLib::MPEG::File file(path.constData(), false);
        if (!file.isValid() || file.firstFrameOffset() < 0)
            return unreadable();  // no MPEG audio frame: not a file to write tags into
        const bool had = file.hasID3v2Tag();
        const int version = had ? int(file.ID3v2Tag()->header()->majorVersion()) : 4;
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        // Players read a new ID3v2 tag in preference to an ID3v1 tag: it starts with the
        // ID3v1 tag's fields, so that the track keeps its title and artist for them.
        if (!had && file.hasID3v1Tag())
            TagLib::Tag::duplicate(file.ID3v1Tag(), tag, false);
        tag->removeFrames("TBPM");
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
        frame->setText(text);
        tag->addFrame(frame);
        // Only the ID3v2 tag is written; ID3v1 and APE tags are left as they are. TagLib
        // writes versions 2.3 and 2.4: a 2.2 tag becomes 2.3, the nearest that players read alike.
        const auto id3Version = version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, id3Version,
                         TagLib::File::DoNotDuplicate) || unsaved();
    }
    if (suffix == QLatin1String("m4a") || suffix == QLatin1String("mp4") || suffix == QLatin1String("m4b") ||
        suffix == QLatin1String("aac") || suffix == QLatin1String("m4p")) {
        TagLib::MP4::File file(path.constData(), false);
        if (!file.isValid() || !file.tag())
            return unreadable();
        file.tag()->setItem("tmpo", TagLib::MP4::Item(bpm));
        return file.save() || unsaved();
    }
    if (suffix == QLatin1String("flac")) {
        TagLib::FLAC::File file(path.constData(), false);
        if (!file.isValid())
            return unreadable();
        file.xiphComment(true)->addField("BPM", text, true);
        return file.save() || unsaved();
    }
    if (suffix == QLatin1String("ogg") || suffix == QLatin1String("oga")) {
        TagLib::Ogg::Vorbis::File file(path.constData(), false);
        if (!file.isValid() || !file.tag())
            return unreadable();
        file.tag()->addField("BPM", text, true);
        return file.save() || unsaved();
    }
    if (suffix == QLatin1String("opus")) {
        TagLib::Ogg::Opus::File file(path.constData(), false);
        if (!file.isValid() || !file.tag())
            return unreadable();
        file.tag()->addField("BPM", text, true);
        return file.save() || unsaved();
    }
    TagLib::FileRef ref(path.constData(), false);
    if (ref.isNull() || !ref.file()->isValid())
        return unreadable();
    TagLib::PropertyMap props = ref.file()->properties();
    props.replace("BPM", TagLib::StringList(text));
    if (!ref.file()->setProperties(props).isEmpty() || !ref.file()->properties().contains("BPM")) {
        *error = QStringLiteral("the file's tags have no tempo field");
        return false;
    }
    return ref.save() || unsaved();
}

}  // namespace

bool TempoTagWriter::write(const QString &path, int bpm, QString *error) {
    QString ignored;
    if (!error)
        error = &ignored;
    // A link is followed: the file it points to gets the tag, the link stays a link.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        *error = QStringLiteral("no such file: %1").arg(path);
        return false;
    }
    const QByteArray original = QFile::encodeName(target);
    const int in = ::open(original.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = sysError("cannot open the file");
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        *error = QStringLiteral("not a regular file: %1").arg(path);
        return false;
    }
    const QFileInfo info(target);
    TempCopy copy;
    // The copy keeps the name's suffix: TagLib decides the file type by it.
    const QByteArray suffix = info.suffix().isEmpty() ? QByteArray() : "." + QFile::encodeName(info.suffix());
    copy.path = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".pulsewick-XXXXXX" + suffix;
    copy.fd = ::mkstemps(copy.path.data(), int(suffix.size()));
    if (copy.fd < 0) {
        copy.path.clear();
        ::close(in);
        *error = sysError("cannot create a copy beside the file");
        return false;
    }
    const bool ok = copyContents(in, copy.fd, error) && copyXattrs(in, copy.fd, error);
    ::close(in);
    if (!ok)
        return false;
    if (!setTempo(copy.path, bpm, error))
        return false;
    // Owner first: changing the owner can clear set-id bits that the mode then restores.
    if (::fchown(copy.fd, st.st_uid, st.st_gid) != 0 && (st.st_uid != ::geteuid() || errno != EPERM)) {
        *error = sysError("cannot keep the file's owner");
        return false;
    }
    if (::fchmod(copy.fd, st.st_mode & 07777) != 0) {
        *error = sysError("cannot keep the file's permissions");
        return false;
    }
    if (::fsync(copy.fd) != 0) {
        *error = sysError("cannot flush the copy to disk");
        return false;
    }
    if (::rename(copy.path.constData(), original.constData()) != 0) {
        *error = sysError("cannot replace the file");
        return false;
    }
    copy.keep = true;
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

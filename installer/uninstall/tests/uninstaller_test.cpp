// The uninstall program's work on real installs made with the install routine: only the objects
// the run created and that are still those objects go, folders only when empty, the user's own
// files stay, and a record that cannot be trusted removes nothing.
#include "InstallFile.h"
#include "PathBytes.h"
#include "Uninstaller.h"
#include "UninstallRecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &data = "data", int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

bool exists(const QString &path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList tree(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    out.sort();
    return out;
}

// An install run into tmp/dest: App (a tree) into dest/Lib (made by the run), Tool into dest,
// then the uninstaller "Remove Me" into dest.
struct Installed {
    QTemporaryDir tmp;
    QString pkg() const { return tmp.path() + QStringLiteral("/pkg"); }
    QString dest(const QString &rel = {}) const { return tmp.path() + QStringLiteral("/dest") + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel); }
    QString uninstaller() const { return dest(QStringLiteral("Remove Me")); }
    InstallContext ctx;

    Installed() {
        chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        ctx = InstallContext::current();
        ctx.journalFolder = tmp.path() + QStringLiteral("/journal");
        writeFile(pkg() + QStringLiteral("/App/bin/app"), "#!/bin/sh\n", 0755);
        writeFile(pkg() + QStringLiteral("/App/Presets/factory.preset"), "factory");
        writeFile(pkg() + QStringLiteral("/App/readme.txt"), "read me");
        symlink("bin/app", QFile::encodeName(pkg() + QStringLiteral("/App/run")).constData());
        writeFile(pkg() + QStringLiteral("/Tool"), "tool");
        writeFile(pkg() + QStringLiteral("/Remove Me/uninstall"), "#!/bin/sh\n", 0755);
        writeFile(dest(QStringLiteral("unrelated.txt")), "someone else's");
    }
    InstallRequest request(const QString &item, const QString &to) const {
        InstallRequest r;
        r.filePath = pkg() + QLatin1Char('/') + item;
        r.installTo = to;
        r.runID = QStringLiteral("uninstall-test");
        r.runningAsRoot = ctx.privileged;
        return r;
    }
    void install() {
        ASSERT_EQ(installFile(request(QStringLiteral("App"), dest(QStringLiteral("Lib"))), ctx), QString());
        ASSERT_EQ(installFile(request(QStringLiteral("Tool"), dest()), ctx), QString());
        InstallRequest u = request(QStringLiteral("Remove Me"), dest());
        u.isUninstaller = true;
        ASSERT_EQ(installFile(u, ctx), QString());
    }
    std::optional<UninstallRecord> record() const {
        QFile f(UninstallRecord::pathIn(uninstaller()));
        return f.open(QIODevice::ReadOnly) ? UninstallRecord::fromData(f.readAll()) : std::nullopt;
    }
    // Rewrites the record as the user could (the file is replaced, as an editor saves).
    void rewrite(const UninstallRecord &r) const {
        const QString path = UninstallRecord::pathIn(uninstaller());
        QFile::remove(path);
        ASSERT_TRUE(r.write(path));
    }
};

TEST(Uninstaller, RemovesWhatTheRunCreatedAndKeepsWhatTheUserAddedOrChanged) {
    Installed f;
    f.install();
    // The user saves a preset inside an installed folder and edits an installed file.
    writeFile(f.dest(QStringLiteral("Lib/App/Presets/mine.preset")), "the user's");
    writeFile(f.dest(QStringLiteral("Lib/App/readme.txt")), "edited by the user, longer");

    const UninstallOutcome dry = uninstallFrom(f.uninstaller(), true);
    ASSERT_TRUE(dry.error.isEmpty()) << dry.error.toStdString();
    const QStringList before = tree(f.dest());
    EXPECT_TRUE(exists(f.dest(QStringLiteral("Tool"))));

    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString() << outcome.failed.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(outcome.removed, dry.removed);
    EXPECT_EQ(outcome.kept, dry.kept);
    EXPECT_FALSE(before.isEmpty());
    QStringList removed = outcome.removed;
    removed.sort();
    EXPECT_EQ(removed, (QStringList{f.dest(QStringLiteral("Lib/App/Presets/factory.preset")), f.dest(QStringLiteral("Lib/App/bin")),
                                    f.dest(QStringLiteral("Lib/App/bin/app")), f.dest(QStringLiteral("Lib/App/run")),
                                    f.dest(QStringLiteral("Tool"))}));
    QStringList kept = outcome.kept;
    kept.sort();
    EXPECT_EQ(kept, (QStringList{f.dest(QStringLiteral("Lib (not empty)")), f.dest(QStringLiteral("Lib/App (not empty)")),
                                 f.dest(QStringLiteral("Lib/App/Presets (not empty)")),
                                 f.dest(QStringLiteral("Lib/App/readme.txt (changed since it was installed)"))}));
    EXPECT_TRUE(outcome.removedSelf);
    EXPECT_EQ(tree(f.dest()), (QStringList{QStringLiteral("/Lib"), QStringLiteral("/Lib/App"), QStringLiteral("/Lib/App/Presets"),
                                           QStringLiteral("/Lib/App/Presets/mine.preset"), QStringLiteral("/Lib/App/readme.txt"),
                                           QStringLiteral("/unrelated.txt")}));
}

TEST(Uninstaller, AParentSwappedForALinkSendsNothingElsewhere) {
    Installed f;
    f.install();
    // Lib moves away and a link to a look-alike folder takes its place.
    const QString lookAlike = f.tmp.path() + QStringLiteral("/elsewhere");
    writeFile(lookAlike + QStringLiteral("/App/bin/app"), "#!/bin/sh\n", 0755);
    writeFile(lookAlike + QStringLiteral("/App/Presets/factory.preset"), "factory");
    ASSERT_EQ(rename(QFile::encodeName(f.dest(QStringLiteral("Lib"))).constData(), QFile::encodeName(f.dest(QStringLiteral("Lib.moved"))).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(lookAlike).constData(), QFile::encodeName(f.dest(QStringLiteral("Lib"))).constData()), 0);
    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    EXPECT_EQ(tree(lookAlike), (QStringList{QStringLiteral("/App"), QStringLiteral("/App/Presets"), QStringLiteral("/App/Presets/factory.preset"),
                                            QStringLiteral("/App/bin"), QStringLiteral("/App/bin/app")}));
    EXPECT_TRUE(exists(f.dest(QStringLiteral("Lib.moved/App/bin/app"))));
    EXPECT_FALSE(exists(f.dest(QStringLiteral("Tool"))));
}

TEST(Uninstaller, ARecordItCannotTrustRemovesNothing) {
    struct Edit {
        const char *what;
        std::function<void(UninstallRecord &, const Installed &)> apply;
    };
    const Edit edits[] = {
        {"a path added outside the destinations",
         [](UninstallRecord &r, const Installed &f) {
             UninstallRecord::Entry e = r.entries.back();
             const QString victim = f.tmp.path() + QStringLiteral("/victim.txt");
             struct stat st;
             lstat(QFile::encodeName(victim).constData(), &st);
             e.path = victim;
             e.device = st.st_dev;
             e.inode = st.st_ino;
             e.size = st.st_size;
             e.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
             r.entries.push_back(e);
         }},
        {"an entry climbing out with ..",
         [](UninstallRecord &r, const Installed &f) { r.entries.back().path = f.dest(QStringLiteral("Lib/../../victim.txt")); }},
        {"a destination widened to the root",
         [](UninstallRecord &r, const Installed &) { r.destinations << QStringLiteral("/"); }},
        {"only a file list",
         [](UninstallRecord &r, const Installed &) { r.entries.clear(); }},
    };
    for (const Edit &edit : edits) {
        Installed f;
        writeFile(f.tmp.path() + QStringLiteral("/victim.txt"), "precious");
        f.install();
        auto record = f.record();
        ASSERT_TRUE(record);
        edit.apply(*record, f);
        f.rewrite(*record);
        const QStringList before = tree(f.tmp.path());
        const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
        EXPECT_FALSE(outcome.error.isEmpty()) << edit.what;
        EXPECT_TRUE(outcome.removed.isEmpty()) << edit.what;
        EXPECT_EQ(tree(f.tmp.path()), before) << edit.what;
    }
}

TEST(Uninstaller, WithRightsARecordThatIsNotRootsIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the record is given to another user";
    Installed f;
    f.ctx.privileged = true;
    f.ctx.invoking = {48151, 48151};
    f.install();
    auto record = f.record();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->requiresAuthentication);
    // The user got hold of the record (say, a copy restored from a backup they own).
    lchown(QFile::encodeName(UninstallRecord::pathIn(f.uninstaller())).constData(), 48151, 48151);
    const UninstallOutcome refused = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("cannot be trusted"))) << refused.error.toStdString();
    EXPECT_TRUE(exists(f.dest(QStringLiteral("Tool"))));
    lchown(QFile::encodeName(UninstallRecord::pathIn(f.uninstaller())).constData(), 0, 0);
    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_FALSE(exists(f.dest(QStringLiteral("Tool"))));
    EXPECT_FALSE(exists(f.dest(QStringLiteral("Lib"))));
    EXPECT_FALSE(exists(f.uninstaller()));
}

TEST(Uninstaller, AnUnreadableRecordRemovesNothing) {
    QTemporaryDir tmp;
    const QString uninstaller = tmp.path() + QStringLiteral("/Uninstall");
    writeFile(uninstaller + QStringLiteral("/uninstall"));
    EXPECT_FALSE(uninstallFrom(uninstaller, false).error.isEmpty());
    writeFile(UninstallRecord::pathIn(uninstaller), "<plist><array><string>/</string></array></plist>");
    const UninstallOutcome outcome = uninstallFrom(uninstaller, false);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_TRUE(exists(uninstaller + QStringLiteral("/uninstall")));
}

// Names are bytes: two names that are not UTF-8 and differ only there are recorded apart and
// both removed, and the program's output keeps each on one line.
TEST(Uninstaller, NamesThatAreNotUtf8AreRecordedAndRemovedByTheirBytes) {
    Installed f;
    const QByteArray app = QFile::encodeName(f.pkg() + QStringLiteral("/App/"));
    for (const QByteArray &name : {QByteArray("take\xff"), QByteArray("take\xfe"), QByteArray("two\nlines")}) {
        const int fd = open((app + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    f.install();
    const QString lib = f.dest(QStringLiteral("Lib/App/"));
    auto record = f.record();
    ASSERT_TRUE(record);
    QStringList recorded;
    for (const auto &e : record->entries)
        recorded << e.path;
    for (const char *name : {"take\xff", "take\xfe", "two\nlines"})
        EXPECT_TRUE(recorded.contains(lib + pathFromBytes(QByteArray(name)))) << name;
    EXPECT_EQ(printablePath(lib + pathFromBytes("take\xff")), lib + QStringLiteral("take\\xff"));
    EXPECT_EQ(printablePath(lib + pathFromBytes("two\nlines")), lib + QStringLiteral("two\\nlines"));

    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.missing.isEmpty()) << outcome.missing.join(QLatin1Char(',')).toStdString();
    for (const char *name : {"take\xff", "take\xfe", "two\nlines"})
        EXPECT_NE(access((QFile::encodeName(lib) + name).constData(), F_OK), 0) << name;
}

// A record made with rights is acted on only when root alone may change the program beside it
// (an ACL counts) and every folder above it; a sticky shared folder counts as root's for root's
// own entries in it.
TEST(Uninstaller, WithRightsTheProgramAndEveryFolderAboveMustBeRootsAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the folders are given to another user";
    Installed f;
    f.ctx.privileged = true;
    f.ctx.invoking = {48151, 48151};
    f.install();
    const QByteArray program = QFile::encodeName(f.uninstaller() + QStringLiteral("/uninstall"));
    const QByteArray dest = QFile::encodeName(f.dest());
    const QByteArray top = QFile::encodeName(f.tmp.path());
    auto setfacl = [](const char *entry, const QByteArray &path) {
        return QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QString::fromLatin1(entry), QFile::decodeName(path)}) == 0;
    };
    struct Change {
        const char *what;
        std::function<bool()> apply, undo;
        bool trusted;
    };
    const Change changes[] = {
        {"the program writable by an ACL entry", [&] { return setfacl("u:48152:rwx", program); },
         [&] { return QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-b"), QFile::decodeName(program)}) == 0; }, false},
        {"the program writable by its group", [&] { return chmod(program.constData(), 0775) == 0; },
         [&] { return chmod(program.constData(), 0755) == 0; }, false},
        {"the program gone", [&] { return rename(program.constData(), (program + ".away").constData()) == 0; },
         [&] { return rename((program + ".away").constData(), program.constData()) == 0; }, false},
        {"the destination the user's", [&] { return chown(dest.constData(), 48151, 48151) == 0; },
         [&] { return chown(dest.constData(), 0, 0) == 0; }, false},
        {"a folder higher up open to everyone", [&] { return chmod(top.constData(), 0777) == 0; },
         [&] { return chmod(top.constData(), 0755) == 0; }, false},
        {"a folder higher up sticky and open to everyone", [&] { return chmod(top.constData(), 01777) == 0; },
         [&] { return chmod(top.constData(), 0755) == 0; }, true},
    };
    for (const Change &c : changes) {
        if (!c.apply()) {
            ADD_FAILURE() << "cannot set up: " << c.what;
            continue;
        }
        const UninstallOutcome dry = uninstallFrom(f.uninstaller(), true);
        EXPECT_EQ(dry.error.isEmpty(), c.trusted) << c.what << ": " << dry.error.toStdString();
        ASSERT_TRUE(c.undo()) << c.what;
    }
    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_FALSE(exists(f.dest(QStringLiteral("Tool"))));
}

// An install through a link root made (/lib to usr/lib on a merged /usr) records one form of
// every path, so the uninstaller finds its items inside its destinations and removes them all;
// "/" itself is refused as a destination.
TEST(Uninstaller, InstallsThroughARootLinkAreRecordedInOneFormAndRemoved) {
    struct stat lib;
    if (geteuid() != 0 || lstat("/lib", &lib) != 0 || !S_ISLNK(lib.st_mode))
        GTEST_SKIP() << "needs root and /lib as a link";
    Installed f;
    const QString name = QStringLiteral("srk-uninstall-test-%1").arg(getpid());
    const QString viaLink = QStringLiteral("/lib/") + name;
    const QString real = QFileInfo(QStringLiteral("/lib")).canonicalFilePath() + QLatin1Char('/') + name;
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{real};
    ASSERT_EQ(installFile(f.request(QStringLiteral("App"), viaLink + QStringLiteral("/sub")), f.ctx), QString());
    ASSERT_EQ(installFile(f.request(QStringLiteral("Tool"), viaLink + QStringLiteral("/sub")), f.ctx), QString());
    InstallRequest u = f.request(QStringLiteral("Remove Me"), f.dest());
    u.isUninstaller = true;
    ASSERT_EQ(installFile(u, f.ctx), QString());
    const auto record = f.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->destinations, (QStringList{real, real + QStringLiteral("/sub")}));
    EXPECT_EQ(record->fileList, (QStringList{real + QStringLiteral("/sub/App"), real + QStringLiteral("/sub/Tool")}));
    for (const auto &e : record->entries)
        EXPECT_TRUE(e.path.startsWith(real)) << e.path.toStdString();

    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString() << outcome.failed.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(outcome.kept.isEmpty()) << outcome.kept.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(exists(real));

    for (const QString &root : {QStringLiteral("/"), QStringLiteral("/lib/..")}) {
        const QString error = installFile(f.request(QStringLiteral("Tool"), root), f.ctx);
        EXPECT_TRUE(error.contains(QStringLiteral("root folder itself"))) << root.toStdString() << ": " << error.toStdString();
    }
    EXPECT_FALSE(exists(QStringLiteral("/Tool")));
}

// A plain user running an uninstaller whose record was made with rights never gets pkexec to run
// the copy in the uninstaller's folder: only the suite's installed uninstall at its fixed path,
// and when that is missing (as in a build tree) it says so and removes nothing.
TEST(Uninstaller, APlainUserNeverGetsTheUninstallersOwnCopyRunWithRights) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the run is made with rights and uninstalled by another user";
    struct stat installed;
    if (stat(SRK_INSTALLED_UNINSTALL, &installed) == 0)
        GTEST_SKIP() << "the suite is installed here: uninstall would ask for the password";
    Installed f;
    f.ctx.privileged = true;
    f.ctx.invoking = {48151, 48151};
    f.install();
    // The uninstaller's own program would say it ran.
    const QString program = f.uninstaller() + QStringLiteral("/uninstall");
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const QByteArray folder = QFile::encodeName(f.uninstaller());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        if (setgroups(0, nullptr) != 0 || setgid(48151) != 0 || setuid(48151) != 0)
            _exit(99);
        execl(UNINSTALL_PATH, "uninstall", "--record", folder.constData(), static_cast<char *>(nullptr));
        _exit(98);
    }
    close(err[1]);
    QByteArray said(8192, '\0');
    const ssize_t n = read(err[0], said.data(), size_t(said.size()));
    said.truncate(n > 0 ? n : 0);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << said.toStdString();
    EXPECT_TRUE(said.contains("the suite's uninstall program at " SRK_INSTALLED_UNINSTALL)) << said.toStdString();
    EXPECT_TRUE(exists(f.dest(QStringLiteral("Tool"))));
    EXPECT_TRUE(exists(program));
}

// The folder the run made to hold its items and the uninstaller goes too, once the uninstaller
// has removed itself; one that also holds the user's file stays.
TEST(Uninstaller, AFolderThatHeldTheUninstallerGoesAfterIt) {
    for (const bool userFile : {false, true}) {
        Installed f;
        ASSERT_EQ(installFile(f.request(QStringLiteral("App"), f.dest(QStringLiteral("Suite/Lib"))), f.ctx), QString());
        InstallRequest u = f.request(QStringLiteral("Remove Me"), f.dest(QStringLiteral("Suite")));
        u.isUninstaller = true;
        ASSERT_EQ(installFile(u, f.ctx), QString());
        if (userFile)
            writeFile(f.dest(QStringLiteral("Suite/notes.txt")), "mine");
        const QString uninstaller = f.dest(QStringLiteral("Suite/Remove Me"));
        const UninstallOutcome dry = uninstallFrom(uninstaller, true);
        EXPECT_EQ(dry.removed.contains(f.dest(QStringLiteral("Suite"))), !userFile) << userFile;
        const UninstallOutcome outcome = uninstallFrom(uninstaller, false);
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.removedSelf);
        EXPECT_EQ(exists(f.dest(QStringLiteral("Suite"))), userFile) << userFile;
        EXPECT_EQ(outcome.kept.contains(f.dest(QStringLiteral("Suite (not empty)"))), userFile)
            << outcome.kept.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(tree(f.dest()), userFile ? (QStringList{QStringLiteral("/Suite"), QStringLiteral("/Suite/notes.txt"), QStringLiteral("/unrelated.txt")})
                                           : QStringList{QStringLiteral("/unrelated.txt")});
    }
}

// A reinstall over an earlier run finds the folders that run made and makes none itself; its
// record keeps them (from the earlier uninstaller's record), so uninstalling removes them too.
TEST(Uninstaller, AReinstallsRecordKeepsTheFoldersTheFirstRunMade) {
    Installed f;
    auto run = [&f] {
        ASSERT_EQ(installFile(f.request(QStringLiteral("App"), f.dest(QStringLiteral("Suite/Lib"))), f.ctx), QString());
        InstallRequest u = f.request(QStringLiteral("Remove Me"), f.dest());
        u.isUninstaller = true;
        ASSERT_EQ(installFile(u, f.ctx), QString());
    };
    run();
    run();
    const auto record = f.record();
    ASSERT_TRUE(record);
    QStringList paths;
    for (const auto &e : record->entries)
        paths << e.path;
    EXPECT_EQ(paths.mid(0, 2), (QStringList{f.dest(QStringLiteral("Suite")), f.dest(QStringLiteral("Suite/Lib"))}));
    EXPECT_EQ(paths.count(f.dest(QStringLiteral("Suite/Lib/App"))), 1);
    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.kept.isEmpty()) << outcome.kept.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(tree(f.dest()), QStringList{QStringLiteral("/unrelated.txt")});
}

// A dry run by a plain user of a record made with rights says which objects it cannot look at (in
// a folder only root may read), instead of calling that folder "not empty" and its files kept.
TEST(Uninstaller, ADryRunWithoutRightsSaysWhatItCannotSee) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the install is root's and the dry run another user's";
    Installed f;
    f.ctx.privileged = true;
    f.install();
    chmod(QFile::encodeName(f.dest(QStringLiteral("Lib/App/Presets"))).constData(), 0700);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(48151) != 0 || setuid(48151) != 0)
            _exit(3);
        const UninstallOutcome dry = uninstallFrom(f.uninstaller(), true);
        QStringList lines = dry.unseen;
        lines.sort();
        QStringList kept = dry.kept;
        kept.sort();
        const QByteArray text = (dry.error + QLatin1Char('|') + lines.join(QLatin1Char(',')) + QLatin1Char('|') +
                                 kept.join(QLatin1Char(','))).toUtf8();
        const bool written = write(out[1], text.constData(), size_t(text.size())) == text.size();
        _exit(written ? 0 : 4);
    }
    close(out[1]);
    QByteArray got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const QList<QByteArray> parts = got.split('|');
    ASSERT_EQ(parts.size(), 3) << got.toStdString();
    EXPECT_TRUE(parts[0].isEmpty()) << parts[0].toStdString();
    EXPECT_EQ(QString::fromUtf8(parts[1]), f.dest(QStringLiteral("Lib/App/Presets")) + QLatin1Char(',') +
                                               f.dest(QStringLiteral("Lib/App/Presets/factory.preset")));
    EXPECT_FALSE(parts[2].contains("Presets")) << parts[2].toStdString();
    // With rights, the real run sees and removes them.
    const UninstallOutcome outcome = uninstallFrom(f.uninstaller(), false);
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.unseen.isEmpty());
    EXPECT_FALSE(exists(f.dest(QStringLiteral("Lib"))));
}

}  // namespace

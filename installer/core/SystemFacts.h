#pragma once
// What the start-up checks need to know about the machine, behind an interface so that tests can
// give their own answers; and the pure rules that judge them.
#include <QString>

#include <optional>
#include <sys/types.h>
#include <vector>

class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    // The machine's real answers.
    static SystemFacts &current();

    // The process's supplementary groups (all of them) and the process's real user.
    virtual std::vector<gid_t> groups() const;
    virtual uid_t realUser() const;
    virtual gid_t realGroup() const;
    // The ids of the administrators' groups ("sudo", "wheel") that exist on this machine.
    virtual std::vector<gid_t> adminGroups() const;
    // The distribution's dotted version: /etc/debian_version, else VERSION_ID of /etc/os-release.
    virtual QString systemVersion() const;
    // Free bytes and display name of the volume holding `path`.
    virtual quint64 freeBytes(const QString &path) const;
    virtual QString volumeDisplayName(const QString &path) const;
    // Whether the network is reachable (QNetworkInformation); prints what it saw.
    virtual bool internetAvailable() const;
};

// Root, or a member of one of `adminGroups` (all supplementary groups are looked at).
bool isAdministrator(uid_t user, const std::vector<gid_t> &groups, const std::vector<gid_t> &adminGroups);

// A system version as major.minor.patch packed like 10.2.8 -> 0x1028: the major's decimal digits,
// then minor and patch as one digit each, read as hexadecimal (12.8 -> 0x1280). Nothing when the
// text has no leading number.
std::optional<unsigned> packSystemVersion(const QString &version);
// "Minimum OS" with its dots removed, read as hexadecimal (10.2.6 -> 0x1026; 10.3 -> 0x103).
std::optional<unsigned> minimumOSValue(const QString &minimumOS);
// Whether the running version is below "Minimum OS" (false when either cannot be read).
bool systemIsOlderThan(const QString &systemVersion, const QString &minimumOS);

// "%d.%02d GB" at 1.00 GB (2^30 bytes) and above, else "%d.%01d MB"; truncated.
QString formatDiskSpace(quint64 bytes);

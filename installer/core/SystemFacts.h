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

// A dotted version's numbers, part by part ("12.10.0" -> 12, 10, 0), from its leading digits and
// dots ("12.4~rc1" -> 12, 4). Nothing when the text does not begin with a number.
std::optional<std::vector<unsigned>> parseVersion(const QString &version);
// Whether the running version is below "Minimum OS", comparing part by part as numbers with
// missing parts as 0 (12.11 >= 12.10.0; 12.11 < 13 and < 13.0). False when either cannot be read.
bool systemIsOlderThan(const QString &systemVersion, const QString &minimumOS);

// The space a package needs, as the alerts and the volume chooser show it: "%d.%02d GB" at
// 1.00 GB (2^30 bytes) and above, "%d.%01d MB" from 1 MB (2^20 bytes), below that whole KB
// rounded up ("12 KB", never "0.0 MB" for a small package; "0 KB" for nothing).
QString formatDiskSpace(quint64 bytes);

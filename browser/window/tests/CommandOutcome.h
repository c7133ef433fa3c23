#pragma once
// Runs Soundrake's command line in-process and keeps what it printed as bytes (paths are
// printed as the bytes of their names).
#include "CommandLine.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>

struct CommandOutcome {
    int status;
    QByteArray out, err;
};

inline CommandOutcome runCommand(const QStringList &args) {
    CommandOutcome r;
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    r.status = runSoundrakeCommand(args, out, err);
    r.out = out.data();
    r.err = err.data();
    return r;
}

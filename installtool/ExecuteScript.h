#pragma once
// The script runner: runs a script with its one argument, waiting for it. The script is executed
// directly with an argument vector (fork and exec), never through a shell, so nothing in the path
// or the parameter is interpreted; a script without "#!" is run by /bin/sh, as execvp does.
//
// The script runs in a process group of its own, with standard input from /dev/null and its
// standard output and error collected in an anonymous in-memory file: a child it leaves running
// (a daemon) holds no pipe of ours, so nobody waits for that child. Stopping ends the whole group.
#include "ToolRequest.h"

#include <QByteArray>
#include <QString>

struct ScriptOutcome {
    // Empty on exit status 0; otherwise "An error occurred executing script "NAME". Error = N"
    // with the script's file name and the raw wait status (exit 1 gives 256), the reason when the
    // script could not be started at all ("the script is missing", "the script is not
    // executable"), and the last line the script wrote, on a line of its own.
    QString error;
    // What the script wrote on its standard output and error (the last 64 KiB of it).
    QByteArray output;
    // The script was ended through the stop descriptor.
    bool stopped = false;
};

// Runs request.filePath with request.scriptParameter as its only argument. `stopFd`, when not
// -1, is watched while the script runs: once it is readable (a byte or end-of-file) the script's
// process group gets SIGTERM, then SIGKILL two seconds later, and the outcome is "stopped".
ScriptOutcome runScript(const ScriptRequest &request, int stopFd = -1);

// runScript(request).error.
QString executeScript(const ScriptRequest &request);

// The last non-empty line of a script's output, trimmed ("" when there is none).
QString lastOutputLine(const QByteArray &output);

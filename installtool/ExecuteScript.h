#pragma once
// The script runner: runs a script with its one argument, waiting for it. The script is executed
// directly with an argument vector (fork and exec), never through a shell, so nothing in the path
// or the parameter is interpreted; a script without "#!" is run by /bin/sh, as execvp does.
#include "ToolRequest.h"

#include <QString>

// Runs request.filePath with request.scriptParameter as its only argument. Empty on exit status
// 0; otherwise "An error occurred executing script "NAME". Error = N" with the script's file name
// and the raw wait status (exit 1 gives 256).
QString executeScript(const ScriptRequest &request);

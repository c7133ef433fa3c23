#pragma once
// Soundrake's command-line face, answered without a window:
//   --info PATH...                 one tab-separated line of file facts per path
//   --rewrite-rate FACTOR PATH     declare the current rate x FACTOR in the header
//   --reset-rate PATH              declare 44100 Hz in the header
//   --scan DIR [--deep] [--filter TEXT] [--in-paths]   the Seeker's list for DIR
//   --waveform PATH [--width N]    the waveform overview: N lines (800) of "min max" in [-1, 1]
//   --tempo PATH...                one line per path: the path, a tab, the detected tempo
//   --analyze DIR...               analyse every audio file below DIR into the analysis index
//   --similar FILE [--count N]     the N indexed files that sound nearest to FILE
// Paths are printed as their bytes, with a newline, a tab and a backslash in a name escaped
// C-style, so that one line is always one path. Exit status 0 on success, 1 when a path does
// not exist, a file cannot be rewritten or a folder cannot be scanned, 2 for bad arguments.
#include <QIODevice>
#include <QStringList>

// `args` hold paths as SrkUtils::pathFromNative gives them, so names that are not UTF-8 reach
// the file system unchanged.
int runSoundrakeCommand(const QStringList &args, QIODevice &out, QIODevice &err);

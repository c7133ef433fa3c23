#pragma once
// The analysis index on the command line:
//   --analyze DIR...            analyses every audio file the Seeker lists below each DIR into
//                               the index (progress on standard error, a summary line at the
//                               end); exit 0, or 1 when a folder could not be read
//   --similar FILE [--count N]  the N (10) indexed files whose sound is nearest to FILE, one
//                               "path<TAB>distance" line each, nearest first, FILE left out;
//                               exit 1 when FILE is not indexed and cannot be analysed
// The index lives in the user's data folder (seekerAnalysisFolder()).
#include <QIODevice>
#include <QString>
#include <QStringList>

// `args` start with the command ("--analyze" or "--similar"). 2 with the usage for bad arguments.
int runAnalysisCommand(const QStringList &args, QIODevice &out, QIODevice &err);

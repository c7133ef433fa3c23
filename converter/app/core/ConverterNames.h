#pragma once
// Naming rules of the conversion: the target name of a converted file and the unfinished file
// it is written into first.
#include <string>

// The source's name with a short extension (fewer than 6 characters after its last '.', the
// '.' not being the first or last character) replaced by ".m4a"; a name ending in ".m4a" gets
// ".m4a2". The part before ".m4a" is cut at a character boundary so the result fits a Linux name.
std::string MavTargetName(const std::string &sourceName);

// Creates the file a conversion is written into until it is complete: ".NAME.mavlet-XXXXXX.part"
// in the folder (NAME the source's name, cut at a character boundary so the whole fits a Linux
// name; XXXXXX random), hidden and plainly unfinished, created exclusively so that nothing else
// is ever written over, with the mode a new file gets under the umask. Returns the open
// descriptor (close-on-exec) and its path, or -errno.
int MavCreateUnfinishedFile(const std::string &folder, const std::string &sourceName, std::string *path);

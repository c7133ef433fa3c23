#pragma once
// Naming rules of the conversion: the target name of a converted file and the temporary name
// it is written under.
#include <string>

// The source's name with a short extension (fewer than 6 characters after its last '.', the
// '.' not being the first or last character) replaced by ".m4a"; a name ending in ".m4a" gets
// ".m4a2". The part before ".m4a" is cut at a character boundary so the result fits a Linux name.
std::string MavTargetName(const std::string &sourceName);

// The first name, starting from the source's own name, that is free in the folder: while the
// name is taken, its last character below 'z' is raised by one (a.aif: a.aig); a character not
// below 'z' moves the work one character to the left for good. '/' is skipped. None free: -48.
int MavTemporaryName(const std::string &folder, const std::string &sourceName, std::string *name);

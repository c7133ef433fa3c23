#pragma once
// Runs a command line of the tools the tests check against (ffmpeg, ffprobe, python).
#include <cstdio>
#include <string>

// The command's standard output without its trailing line breaks; *status gets pclose's
// status (-1 when the command could not be started).
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = p ? ::pclose(p) : -1;
  if (status) *status = rc;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

#pragma once
// What became of the items of one batch, told when it ends: how many converted, which were
// skipped and why, which failed and why. The command line prints it after its item lines; the
// window shows it when the batch is done.
#include <map>
#include <string>
#include <utility>
#include <vector>

class CBatchSummary {
public:
    // One item: outcome "converted", "skipped" (detail: why) or "failed" (detail: the error).
    void Add(const std::string &outcome, const std::string &source, const std::string &detail);
    void Clear() { *this = CBatchSummary(); }
    bool Empty() const { return mConverted == 0 && mSkipped.empty() && mFailed.empty(); }
    int Converted() const { return mConverted; }
    int Skipped() const { return int(mSkipped.size()); }
    int Failed() const { return int(mFailed.size()); }

    // The counts on one line: "3 converted, 2 skipped (already AAC: 1, not an audio file: 1),
    // 1 failed."
    std::string CountsLine() const;
    // The counts line, then one line per skipped and failed item ("Skipped “name”: why",
    // "Failed “name”: error"), at most maxNamed of each (then how many more). Names are shown
    // as the command line shows them: bytes that are not UTF-8 escaped.
    std::string Text(size_t maxNamed = 50) const;

private:
    int mConverted = 0;
    std::vector<std::pair<std::string, std::string>> mSkipped, mFailed;   // (source, why)
};

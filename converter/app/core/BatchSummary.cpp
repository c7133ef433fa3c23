#include "BatchSummary.h"

#include "MavletCommand.h"

void CBatchSummary::Add(const std::string &outcome, const std::string &source, const std::string &detail) {
    if (outcome == "converted")
        ++mConverted;
    else if (outcome == "skipped")
        mSkipped.emplace_back(source, detail);
    else
        mFailed.emplace_back(source, detail);
}

std::string CBatchSummary::CountsLine() const {
    std::string line = std::to_string(mConverted) + " converted, " + std::to_string(mSkipped.size()) + " skipped";
    if (!mSkipped.empty()) {
        // The reasons in the order they first came, each with its count.
        std::vector<std::pair<std::string, int>> reasons;
        for (const auto &[source, why] : mSkipped) {
            auto it = reasons.begin();
            while (it != reasons.end() && it->first != why)
                ++it;
            if (it == reasons.end())
                reasons.emplace_back(why, 1);
            else
                ++it->second;
        }
        line += " (";
        for (size_t i = 0; i < reasons.size(); ++i)
            line += (i ? ", " : "") + reasons[i].first + ": " + std::to_string(reasons[i].second);
        line += ")";
    }
    line += ", " + std::to_string(mFailed.size()) + " failed.";
    return line;
}

std::string CBatchSummary::Text(size_t maxNamed) const {
    std::string text = CountsLine();
    auto list = [&](const char *what, const std::vector<std::pair<std::string, std::string>> &items) {
        for (size_t i = 0; i < items.size() && i < maxNamed; ++i)
            text += std::string("\n") + what + " \u201C" + MavEscapeName(items[i].first) + "\u201D: " +
                    MavEscapeName(items[i].second);
        if (items.size() > maxNamed)
            text += "\n\u2026 and " + std::to_string(items.size() - maxNamed) + " more " + (what[0] == 'S' ? "skipped" : "failed") + ".";
    };
    list("Failed", mFailed);
    list("Skipped", mSkipped);
    return text;
}

// Measures of the analysis layer for the benchmarks in bench/:
//   analysis_bench measures FILE...        the unscaled timbre measures, one line per file
//                                          (for choosing the scales), then their mean and spread
//   analysis_bench precision LIST...       LIST: lines "path<TAB>kit<TAB>class"; for every sound,
//                                          the share of its five nearest sounds from other kits
//                                          that are of its class, by the timbre vector and by
//                                          the plain MFCC average, over all and by class; with
//                                          several lists, for each and for all together
//   analysis_bench similar N [QUERIES]     N generated vectors in the neighbour graph: build time,
//                                          memory, and the time of one query (mean and worst)
//   analysis_bench describe FILE...        everything the index keeps of each file, then the
//                                          tempo the detector finds reading the file itself
//                                          (to compare two builds' results file by file)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NeighbourIndex.h"
#include "SoundAnalysis.h"
#include "TempoDetection.h"

using namespace srk::analysis;
using Clock = std::chrono::steady_clock;

namespace {

int measures(int argc, char **argv) {
    std::vector<TimbreMeasures> all;
    for (int i = 2; i < argc; ++i) {
        TimbreMeasures m;
        std::string error;
        if (!timbreMeasures(argv[i], &m, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            continue;
        }
        std::printf("%s", argv[i]);
        for (double v : m) std::printf("\t%.4f", v);
        std::printf("\n");
        all.push_back(m);
    }
    if (all.empty()) return 1;
    for (const char *what : {"mean", "spread"}) {
        std::printf("%s", what);
        for (int d = 0; d < kTimbreDimensions; ++d) {
            double mean = 0.0, sq = 0.0;
            for (const TimbreMeasures &m : all) mean += m[size_t(d)];
            mean /= double(all.size());
            for (const TimbreMeasures &m : all) sq += (m[size_t(d)] - mean) * (m[size_t(d)] - mean);
            std::printf("\t%.4f", std::strcmp(what, "mean") == 0 ? mean : std::sqrt(sq / double(all.size())));
        }
        std::printf("\n");
    }
    return 0;
}

int describe(int argc, char **argv) {
    for (int i = 2; i < argc; ++i) {
        SoundDescription d;
        std::string error;
        std::printf("%s", argv[i]);
        if (!describeSound(argv[i], &d, &error)) {
            std::printf("\terror %s\n", error.c_str());
            continue;
        }
        std::printf("\t%.17g\t%.17g\t%d\t%lld\t%.17g\t%.17g\t%.17g\t%.17g\t%d\t%d\t%d", d.seconds, d.rate, d.channels,
                    static_cast<long long>(d.frames), d.peakDb, d.loudness, d.maxShortTerm, d.bpm, d.beats, int(d.loop),
                    int(d.silent));
        for (float v : d.timbre) std::printf("\t%.9g", double(v));
        TempoEstimate t;
        if (detectTempo(argv[i], &t, &error)) std::printf("\ttempo %.17g %d %d\n", t.bpm, t.beats, int(t.loop));
        else std::printf("\ttempo error %s\n", error.c_str());
    }
    return 0;
}

struct Labelled {
    std::string path, kit, label;
    std::vector<float> timbre, mfcc;
};

double distance(const std::vector<float> &a, const std::vector<float> &b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d += double(a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The share of the five nearest sounds from other kits that share the query's class, over all
// queries and (into *byClass, when given) over the queries of each class.
double precisionAt5(const std::vector<Labelled> &set, bool useTimbre,
                    std::map<std::string, std::pair<size_t, size_t>> *byClass = nullptr) {
    size_t hits = 0, total = 0;
    for (const Labelled &q : set) {
        std::vector<std::pair<double, const Labelled *>> others;
        for (const Labelled &o : set)
            if (o.kit != q.kit)
                others.emplace_back(distance(useTimbre ? q.timbre : q.mfcc, useTimbre ? o.timbre : o.mfcc), &o);
        if (others.size() < 5) continue;
        std::partial_sort(others.begin(), others.begin() + 5, others.end(),
                          [](const auto &a, const auto &b) { return a.first < b.first; });
        size_t own = 0;
        for (size_t i = 0; i < 5; ++i) own += others[i].second->label == q.label;
        hits += own;
        total += 5;
        if (byClass) {
            (*byClass)[q.label].first += own;
            (*byClass)[q.label].second += 5;
        }
    }
    return total ? double(hits) / double(total) : 0.0;
}

// The labelled sounds of a list, each analysed once; sounds that cannot be are said and left out.
std::vector<Labelled> readLabelled(const char *list) {
    std::ifstream in(list);
    std::vector<Labelled> set;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Labelled l;
        if (!std::getline(fields, l.path, '\t') || !std::getline(fields, l.kit, '\t') || !std::getline(fields, l.label))
            continue;
        SoundDescription d;
        std::array<float, 13> mfcc{};
        std::string error;
        if (!describeSound(l.path, &d, &error) || d.silent || !averageMfcc(l.path, &mfcc, &error)) {
            std::fprintf(stderr, "%s: %s\n", l.path.c_str(), error.empty() ? "silent" : error.c_str());
            continue;
        }
        l.timbre.assign(d.timbre.begin(), d.timbre.end());
        l.mfcc.assign(mfcc.begin(), mfcc.end());
        set.push_back(std::move(l));
    }
    return set;
}

void reportPrecision(const std::vector<Labelled> &set) {
    std::map<std::string, int> kits;
    for (const Labelled &l : set) ++kits[l.kit];
    std::printf("sounds %zu in %zu kits\n", set.size(), kits.size());
    std::map<std::string, std::pair<size_t, size_t>> oursByClass, baselineByClass;
    const double ours = precisionAt5(set, true, &oursByClass), baseline = precisionAt5(set, false, &baselineByClass);
    std::printf("by class (timbre vector / MFCC average):");
    for (const auto &[label, counts] : oursByClass) {
        const auto &b = baselineByClass[label];
        std::printf(" %s %.2f/%.2f", label.c_str(), double(counts.first) / double(counts.second),
                    b.second ? double(b.first) / double(b.second) : 0.0);
    }
    std::printf("\n");
    std::printf("precision at 5 across kits: timbre vector %.3f, MFCC average %.3f\n", ours, baseline);
}

// One list: its figures. Several: each one's under a line naming it, then all of them together
// (every file is analysed once).
int precision(int lists, char **paths) {
    std::vector<Labelled> all;
    for (int i = 0; i < lists; ++i) {
        std::vector<Labelled> set = readLabelled(paths[i]);
        if (lists > 1) std::printf("== %s\n", paths[i]);
        reportPrecision(set);
        all.insert(all.end(), std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
    }
    if (lists > 1) {
        std::printf("== all together\n");
        reportPrecision(all);
    }
    return 0;
}

int similar(size_t n, size_t queries) {
    // Vectors in clusters, as sounds of a library fall into kinds, each value within the
    // range the scaled measures take. The i-th vector depends on i alone, so that the graph
    // can be built on every core.
    std::mt19937 rng(7);
    std::normal_distribution<float> centre(0.0f, 1.0f);
    std::vector<TimbreVector> centres(512);
    for (TimbreVector &c : centres)
        for (float &v : c) v = centre(rng) / std::sqrt(6.0f);
    auto make = [&centres](size_t i) {
        std::mt19937 own(uint32_t(i * 2654435761u + 7));
        std::normal_distribution<float> spread(0.0f, 0.35f);
        TimbreVector v = centres[i % centres.size()];
        for (float &x : v) x += spread(own) / std::sqrt(6.0f);
        return v;
    };
    NeighbourIndex graph("");
    const auto t0 = Clock::now();
    // Built on every core at the lowest priority, as a background analysis would; the queries
    // below run at the normal one.
    graph.addMany(n, [&](size_t i) { return std::make_pair(int64_t(i + 1), make(i)); }, 0, 19);
    const double build = std::chrono::duration<double>(Clock::now() - t0).count();
    double sum = 0.0, worst = 0.0;
    size_t found = 0;
    for (size_t q = 0; q < queries; ++q) {
        const TimbreVector v = make(n + q * 7919);
        const auto s = Clock::now();
        found += graph.nearest(v, 10).size();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
        sum += ms;
        worst = std::max(worst, ms);
    }
    std::printf("vectors %zu of %d values, built in %.1f s on %u threads, graph memory %.1f MB\n", n, kTimbreDimensions,
                build, std::max(1u, std::thread::hardware_concurrency()), double(graph.memoryBytes()) / 1e6);
    std::printf("query of 10 nearest: mean %.3f ms, worst %.3f ms over %zu queries (%zu found)\n", sum / double(queries),
                worst, queries, found);
    std::printf("similar value %.3f ms\n", sum / double(queries));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "measures") == 0) return measures(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "precision") == 0) return precision(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "describe") == 0) return describe(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "similar") == 0)
        return similar(std::stoul(argv[2]), argc == 4 ? std::stoul(argv[3]) : 1000);
    std::fprintf(stderr, "usage: analysis_bench measures FILE... | precision LIST... | similar N [QUERIES] | describe FILE...\n");
    return 2;
}

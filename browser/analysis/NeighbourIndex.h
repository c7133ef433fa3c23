#pragma once
// The timbre vectors of the analysis index in an approximate-nearest-neighbour graph
// (hnswlib's HNSW), so that "the sounds nearest to this one" is answered in about a
// millisecond however many files are indexed. The graph is a cache of the store: it is saved
// beside the database with the store generation it reflects, and catches up on rows written
// or removed since (by this process or another) before it answers. Not thread-safe: one
// owner, or a lock around it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SoundAnalysis.h"

namespace hnswlib {
template <typename T> class HierarchicalNSW;
class L2Space;
}  // namespace hnswlib

namespace srk::analysis {

class AnalysisStore;

struct Neighbour {
    int64_t id = 0;
    float distance = 0.0f;  // Euclidean distance between timbre vectors
};

class NeighbourIndex {
public:
    // file: where the graph is kept (neighbourFile(dataFolder)); empty: never saved.
    explicit NeighbourIndex(std::string file);
    ~NeighbourIndex();
    NeighbourIndex(const NeighbourIndex &) = delete;
    NeighbourIndex &operator=(const NeighbourIndex &) = delete;

    // Loads the saved graph when there is one that is whole, then adds, moves and removes
    // what the store changed since the graph's generation. False with *error when the store
    // cannot be read.
    bool sync(AnalysisStore &store, std::string *error = nullptr);
    // Adds or replaces one vector (for building without a store, as the benchmark does).
    void add(int64_t id, const TimbreVector &v);
    // Adds `count` vectors on `threads` threads at once (0: one a core), each thread at
    // `niceness`; item(i) gives the i-th id and vector and is called from those threads. The
    // ids must differ from each other and from those held.
    void addMany(size_t count, const std::function<std::pair<int64_t, TimbreVector>(size_t)> &item,
                 unsigned threads = 0, int niceness = 0);
    void removeId(int64_t id);
    // The k nearest vectors to v, nearest first, leaving out `exclude`.
    std::vector<Neighbour> nearest(const TimbreVector &v, size_t k, int64_t exclude = 0) const;
    // Writes the graph beside the store: a whole new file replaces the old one, then the
    // generation it reflects is written beside it. Nothing when unchanged since loaded.
    bool save(std::string *error = nullptr);

    size_t size() const;          // vectors held (removed ones not counted)
    size_t memoryBytes() const;   // what the graph takes in memory
    uint64_t generation() const { return generation_; }
    // Sizes the graph for n vectors up front (building a large index at once).
    void reserve(size_t n);

private:
    bool load();
    void reset(size_t capacity);
    void grow();

    std::string file_;
    std::unique_ptr<hnswlib::L2Space> space_;
    std::unique_ptr<hnswlib::HierarchicalNSW<float>> graph_;
    uint64_t generation_ = 0;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace srk::analysis

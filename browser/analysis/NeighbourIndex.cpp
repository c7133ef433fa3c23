#include "NeighbourIndex.h"

#include <hnswlib/hnswlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "AnalysisStore.h"

namespace srk::analysis {
namespace {

// The graph's shape: 16 links a node (32 on the ground layer) and a wide search while
// building give over 95 % recall on vectors of this size.
constexpr size_t kLinks = 16;
constexpr size_t kBuildSearch = 100;
constexpr size_t kFirstCapacity = 1024;

std::string stampFile(const std::string &file) { return file + ".generation"; }

// The saved graph's header, checked before hnswlib reads the rest: the reader trusts the
// counts it finds, so a file cut short or damaged must not reach it.
bool headerIsSound(const std::string &file, uint64_t expectedSize) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != expectedSize) return false;
    std::ifstream in(file, std::ios::binary);
    size_t offsetLevel0 = 0, maxElements = 0, count = 0, perElement = 0, labelOffset = 0, offsetData = 0;
    int maxLevel = 0;
    unsigned entry = 0;
    size_t maxM = 0, maxM0 = 0, m = 0;
    for (void *field : {static_cast<void *>(&offsetLevel0), static_cast<void *>(&maxElements),
                        static_cast<void *>(&count), static_cast<void *>(&perElement),
                        static_cast<void *>(&labelOffset), static_cast<void *>(&offsetData)})
        in.read(static_cast<char *>(field), sizeof(size_t));
    in.read(reinterpret_cast<char *>(&maxLevel), sizeof maxLevel);
    in.read(reinterpret_cast<char *>(&entry), sizeof entry);
    in.read(reinterpret_cast<char *>(&maxM), sizeof maxM);
    in.read(reinterpret_cast<char *>(&maxM0), sizeof maxM0);
    in.read(reinterpret_cast<char *>(&m), sizeof m);
    if (!in) return false;
    const size_t links0 = kLinks * 2 * sizeof(unsigned) + sizeof(unsigned);
    const size_t expectedPerElement = links0 + sizeof(TimbreVector) + sizeof(size_t);
    return offsetLevel0 == 0 && perElement == expectedPerElement && m == kLinks && maxM == kLinks &&
           maxM0 == kLinks * 2 && count <= maxElements && maxElements <= (size_t(1) << 32) &&
           count <= expectedSize / perElement && maxLevel >= 0 && maxLevel < 64 && (count == 0 || entry < count);
}

}  // namespace

NeighbourIndex::NeighbourIndex(std::string file)
    : file_(std::move(file)), space_(std::make_unique<hnswlib::L2Space>(kTimbreDimensions)) {}

NeighbourIndex::~NeighbourIndex() = default;

void NeighbourIndex::reset(size_t capacity) {
    graph_ = std::make_unique<hnswlib::HierarchicalNSW<float>>(space_.get(), capacity, kLinks, kBuildSearch);
    generation_ = 0;
}

void NeighbourIndex::reserve(size_t n) {
    if (!graph_) reset(std::max(n, kFirstCapacity));
    else if (graph_->max_elements_ < n) graph_->resizeIndex(n);
}

void NeighbourIndex::grow() {
    if (!graph_) reset(kFirstCapacity);
    else if (graph_->cur_element_count >= graph_->max_elements_) graph_->resizeIndex(graph_->max_elements_ * 2);
}

bool NeighbourIndex::load() {
    loaded_ = true;
    if (file_.empty()) return false;
    FILE *f = std::fopen(stampFile(file_).c_str(), "re");
    if (!f) return false;
    unsigned long long generation = 0, size = 0;
    int version = 0;
    // A graph of another vector version holds vectors of another meaning, even when their
    // length is the same: it is built again from the store's rows of today's version (a stamp
    // without a version is older than any that has one).
    const bool read = std::fscanf(f, "%llu %llu %d", &generation, &size, &version) == 3;
    std::fclose(f);
    if (!read || version != kTimbreVersion || !headerIsSound(file_, size)) return false;
    try {
        // hnswlib's loading constructor leaves the count of removed vectors unset, and its
        // loader only adds to it: the count starts at zero here.
        auto graph = std::make_unique<hnswlib::HierarchicalNSW<float>>(space_.get());
        graph->num_deleted_ = 0;
        graph->loadIndex(file_, space_.get());
        graph_ = std::move(graph);
        generation_ = generation;
        return true;
    } catch (const std::exception &) {
        return false;  // built again from the store
    }
}

bool NeighbourIndex::sync(AnalysisStore &store, std::string *error) {
    if (!loaded_ && !load()) reset(kFirstCapacity);
    if (!graph_) reset(kFirstCapacity);
    const uint64_t now = store.generation();
    if (now == generation_) return true;
    // A store older than the graph (made anew, or restored from a copy): start again.
    if (now < generation_) reset(std::max<size_t>(kFirstCapacity, size_t(store.count())));
    const bool ok = store.changesSince(
        generation_,
        [this](const StoredSound &row) {
            if (row.analysed && !row.sound.silent && row.version == kTimbreVersion) add(row.id, row.sound.timbre);
            else removeId(row.id);
        },
        [this](int64_t id) { removeId(id); });
    if (!ok) {
        if (error) *error = "the analysis index could not be read";
        return false;
    }
    generation_ = now;
    dirty_ = true;
    return true;
}

void NeighbourIndex::add(int64_t id, const TimbreVector &v) {
    grow();
    graph_->addPoint(v.data(), hnswlib::labeltype(id));
    dirty_ = true;
}

void NeighbourIndex::addMany(size_t count, const std::function<std::pair<int64_t, TimbreVector>(size_t)> &item,
                             unsigned threads, int niceness) {
    if (count == 0) return;
    if (!graph_) reset(std::max(kFirstCapacity, count));
    if (graph_->max_elements_ - graph_->cur_element_count < count)
        graph_->resizeIndex(graph_->cur_element_count + count);
    dirty_ = true;
    // hnswlib's insertion takes its own locks per node: several threads may insert at once as
    // long as no two insert the same id, as hnswlib's own parallel loader does. Its generator of
    // node levels is shared without a lock, which can repeat a level but not harm the graph;
    // still, the store's catching up (sync) stays on one thread, and this serves building a
    // large graph at once (the benchmark).
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        if (niceness > 0) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), std::min(niceness, 19));
        for (size_t i; (i = next++) < count;) {
            try {
                const auto [id, v] = item(i);
                graph_->addPoint(v.data(), hnswlib::labeltype(id));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    const unsigned n = std::max(1u, threads ? threads : std::thread::hardware_concurrency());
    // The caller's own thread keeps its priority: it only waits.
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < n; ++t) pool.emplace_back(work);
    for (std::thread &t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

void NeighbourIndex::removeId(int64_t id) {
    if (!graph_) return;
    const auto found = graph_->label_lookup_.find(hnswlib::labeltype(id));
    if (found == graph_->label_lookup_.end() || graph_->isMarkedDeleted(found->second)) return;
    graph_->markDelete(hnswlib::labeltype(id));
    dirty_ = true;
}

std::vector<Neighbour> NeighbourIndex::nearest(const TimbreVector &v, size_t k, int64_t exclude) const {
    std::vector<Neighbour> out;
    if (!graph_ || k == 0 || size() == 0) return out;
    const size_t want = std::min(k + 1, size());
    graph_->setEf(std::max<size_t>(64, want * 2));
    auto found = graph_->searchKnnCloserFirst(v.data(), want);
    for (const auto &[distance, label] : found) {
        if (int64_t(label) == exclude) continue;
        if (out.size() == k) break;
        out.push_back({int64_t(label), std::sqrt(std::max(0.0f, distance))});
    }
    return out;
}

bool NeighbourIndex::save(std::string *error) {
    if (file_.empty() || !graph_ || !dirty_) return true;
    // A hidden name that says the file is unfinished; it replaces the graph only whole.
    const size_t slash = file_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file_.substr(0, slash);
    const std::string temp = folder + "/.analysis.hnsw.unfinished-" + std::to_string(::getpid());
    auto fail = [&](const std::string &what) {
        if (error) *error = what + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    };
    try {
        graph_->saveIndex(temp);
    } catch (const std::exception &e) {
        errno = EIO;
        return fail(e.what());
    }
    struct stat st {};
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("the neighbour index could not be written");
    const bool synced = ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    // saveIndex reports no failed write: the size shows a file cut short by a full disk.
    const size_t expected = 10 * sizeof(size_t) + sizeof(int) + sizeof(unsigned) + sizeof(double) +
                            graph_->cur_element_count * (graph_->size_data_per_element_ + sizeof(unsigned));
    if (!synced || uint64_t(st.st_size) < expected) {
        if (synced) errno = ENOSPC;
        return fail("the neighbour index could not be written");
    }
    if (::rename(temp.c_str(), file_.c_str()) != 0) return fail("the neighbour index could not be put in place");
    const std::string stampTemp = temp + ".generation";
    FILE *f = std::fopen(stampTemp.c_str(), "we");
    if (!f) return fail("the neighbour index's generation could not be written");
    const bool written = std::fprintf(f, "%llu %llu %d\n", static_cast<unsigned long long>(generation_),
                                      static_cast<unsigned long long>(st.st_size), kTimbreVersion) > 0 &&
                         std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !written || ::rename(stampTemp.c_str(), stampFile(file_).c_str()) != 0) {
        ::unlink(stampTemp.c_str());
        if (error) *error = std::string("the neighbour index's generation could not be written: ") + std::strerror(errno);
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    dirty_ = false;
    return true;
}

size_t NeighbourIndex::size() const {
    return graph_ ? graph_->cur_element_count - graph_->num_deleted_ : 0;
}

size_t NeighbourIndex::memoryBytes() const {
    if (!graph_) return 0;
    size_t links = 0;
    for (size_t i = 0; i < graph_->cur_element_count; ++i)
        if (graph_->element_levels_[i] > 0) links += graph_->size_links_per_element_ * size_t(graph_->element_levels_[i]);
    return graph_->max_elements_ * graph_->size_data_per_element_ + links +
           graph_->label_lookup_.size() * (sizeof(void *) * 2 + sizeof(hnswlib::labeltype) + sizeof(unsigned));
}

}  // namespace srk::analysis

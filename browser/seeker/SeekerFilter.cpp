#include "SeekerFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SRK_FILTER_X86 1
#endif

namespace {

// Simple case folding of every UTF-16 code unit, as Qt's case-insensitive search applies it to
// characters of the Basic Multilingual Plane. Surrogates fold to themselves.
const char16_t *foldTable() {
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        for (uint32_t u = 0; u < 0x10000; ++u)
            t[u] = QChar::isSurrogate(char16_t(u)) ? char16_t(u) : char16_t(QChar::toCaseFolded(char16_t(u)));
        return t;
    }();
    return table.get();
}

// Collects every code unit whose folding equals `folded`; false when there are more than `out`
// can hold.
bool foldVariants(char16_t folded, std::array<char16_t, 4> &out, int &count) {
    const char16_t *fold = foldTable();
    count = 0;
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (fold[u] != folded)
            continue;
        if (count == int(out.size()))
            return false;
        out[size_t(count++)] = char16_t(u);
    }
    return true;
}

// Builds the test for a set of code units: an ASCII letter present in both cases becomes
// one OR-and-compare (only those two units give that letter when 0x20 is set).
template <typename Test>
Test unitTestFor(const std::array<char16_t, 4> &set, int count) {
    Test t;
    bool paired = false;
    for (int i = 0; i < count && !paired; ++i) {
        const char16_t c = set[size_t(i)];
        if (c >= u'a' && c <= u'z')
            for (int j = 0; j < count; ++j)
                if (set[size_t(j)] == char16_t(c - 32)) {
                    t.orMask = 0x20;
                    t.value = c;
                    paired = true;
                }
    }
    for (int i = 0; i < count; ++i) {
        const char16_t c = set[size_t(i)];
        if (paired && (c == t.value || c == char16_t(t.value - 32)))
            continue;
        if (!paired && i == 0) {
            t.value = c;
            continue;
        }
        t.others[size_t(t.otherCount++)] = c;
    }
    return t;
}

bool haveAvx2() {
#if defined(SRK_FILTER_X86)
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

// Where the next block of `width` positions starts for a phrase of n units in a subject of m.
// A block that would run past the end is moved back to end there, overlapping the one before:
// no position is left to a unit-by-unit loop (a place found twice changes nothing). True for
// that last block.
[[maybe_unused]] inline bool placeLastBlock(size_t &i, size_t n, size_t m, size_t width) {
    if (i + n - 1 + width <= m)
        return false;
    i = m - (n - 1) - width;
    return true;
}

// The name the filter looks at in a path: its last component; a trailing "/" is not part of it.
QStringView nameOf(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0 && path.size() > 1)
        path = path.mid(slash + 1);
    return path;
}

}  // namespace

SeekerPhraseMatcher::SeekerPhraseMatcher(const QString &phrase) : phrase_(phrase) {
    const char16_t *fold = foldTable();
    for (QChar c : phrase) {
        if (c.isSurrogate())
            useQt_ = true;
        folded_.push_back(fold[c.unicode()]);
    }
    if (!folded_.empty() && !useQt_) {
        useQt_ = !foldVariants(folded_.front(), firstSet_, firstCount_) ||
                 !foldVariants(folded_.back(), lastSet_, lastCount_);
        if (!useQt_) {
            firstTest_ = unitTestFor<UnitTest>(firstSet_, firstCount_);
            lastTest_ = unitTestFor<UnitTest>(lastSet_, lastCount_);
        }
    }
}

bool SeekerPhraseMatcher::middleMatches(const char16_t *at) const {
    const char16_t *fold = foldTable();
    const size_t n = folded_.size();
    size_t j = 1;
    while (j + 1 < n && fold[at[j]] == folded_[j])
        ++j;
    return j + 1 >= n;
}

bool SeekerPhraseMatcher::anyLaneMatches(uint32_t mask, const char16_t *block) const {
    // Two mask bits per 16-bit lane.
    while (mask) {
        const size_t lane = size_t(__builtin_ctz(mask)) / 2;
        mask &= ~(3u << (lane * 2));
        if (middleMatches(block + lane))
            return true;
    }
    return false;
}

#if defined(SRK_FILTER_X86)
bool SeekerPhraseMatcher::scanSse2(const char16_t *s, size_t m, size_t i, size_t *next) const {
    const size_t n = folded_.size();
    const __m128i firstOr = _mm_set1_epi16(short(firstTest_.orMask)), firstValue = _mm_set1_epi16(short(firstTest_.value));
    const __m128i lastOr = _mm_set1_epi16(short(lastTest_.orMask)), lastValue = _mm_set1_epi16(short(lastTest_.value));
    const size_t positions = m - n + 1;
    bool last = false;
    for (; !last && i < positions && n - 1 + 8 <= m; i += 8) {
        last = placeLastBlock(i, n, m, 8);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + n - 1));
        __m128i ea = _mm_cmpeq_epi16(_mm_or_si128(a, firstOr), firstValue);
        __m128i eb = _mm_cmpeq_epi16(_mm_or_si128(b, lastOr), lastValue);
        for (int k = 0; k < firstTest_.otherCount; ++k)
            ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, _mm_set1_epi16(short(firstTest_.others[size_t(k)]))));
        for (int k = 0; k < lastTest_.otherCount; ++k)
            eb = _mm_or_si128(eb, _mm_cmpeq_epi16(b, _mm_set1_epi16(short(lastTest_.others[size_t(k)]))));
        if (anyLaneMatches(uint32_t(_mm_movemask_epi8(_mm_and_si128(ea, eb))), s + i))
            return true;
    }
    *next = i;
    return false;
}

__attribute__((target("avx2"))) bool SeekerPhraseMatcher::scanAvx2(const char16_t *s, size_t m, size_t i,
                                                                   size_t *next) const {
    const size_t n = folded_.size();
    const __m256i firstOr = _mm256_set1_epi16(short(firstTest_.orMask)),
                  firstValue = _mm256_set1_epi16(short(firstTest_.value));
    const __m256i lastOr = _mm256_set1_epi16(short(lastTest_.orMask)),
                  lastValue = _mm256_set1_epi16(short(lastTest_.value));
    const size_t positions = m - n + 1;
    bool last = false;
    for (; !last && i < positions && n - 1 + 16 <= m; i += 16) {
        last = placeLastBlock(i, n, m, 16);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + n - 1));
        __m256i ea = _mm256_cmpeq_epi16(_mm256_or_si256(a, firstOr), firstValue);
        __m256i eb = _mm256_cmpeq_epi16(_mm256_or_si256(b, lastOr), lastValue);
        for (int k = 0; k < firstTest_.otherCount; ++k)
            ea = _mm256_or_si256(ea, _mm256_cmpeq_epi16(a, _mm256_set1_epi16(short(firstTest_.others[size_t(k)]))));
        for (int k = 0; k < lastTest_.otherCount; ++k)
            eb = _mm256_or_si256(eb, _mm256_cmpeq_epi16(b, _mm256_set1_epi16(short(lastTest_.others[size_t(k)]))));
        if (anyLaneMatches(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(ea, eb))), s + i))
            return true;
    }
    *next = i;
    return false;
}
#endif

bool SeekerPhraseMatcher::matchesFrom(const char16_t *s, size_t m, size_t from) const {
    const char16_t *fold = foldTable();
    const size_t n = folded_.size();
    for (size_t i = from; i + n <= m; ++i) {
        size_t j = 0;
        while (j < n && fold[s[i + j]] == folded_[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool SeekerPhraseMatcher::matches(QStringView subject) const {
    const size_t n = folded_.size();
    if (n == 0)
        return true;
    if (useQt_)
        return subject.contains(phrase_, Qt::CaseInsensitive);
    const size_t m = size_t(subject.size());
    if (m < n)
        return false;
    const char16_t *s = subject.utf16();
#if defined(SRK_FILTER_X86)
    // Positions whose first and last units may fold to the phrase's are candidates; only
    // those are compared in full. Sixteen positions at a time where the processor can.
    size_t i = 0;
    if (haveAvx2() && scanAvx2(s, m, i, &i))
        return true;
    if (scanSse2(s, m, i, &i))
        return true;
    return matchesFrom(s, m, i);
#else
    return matchesFrom(s, m, 0);
#endif
}

namespace {

// The paths of [from, to) that pass, in order.
void filterRange(const QStringList &list, qsizetype from, qsizetype to, const SeekerPhraseMatcher &matcher,
                 bool findInPaths, QStringList *passed) {
    for (qsizetype i = from; i < to; ++i) {
        const QString &path = list.at(i);
        if (matcher.matches(findInPaths ? QStringView(path) : nameOf(path)))
            passed->append(path);
    }
}

}  // namespace

QStringList seekerFilterPaths(const QStringList *scanList, const QString &text, bool findInPaths) {
    if (!scanList)
        return {};
    if (text.isEmpty())
        return *scanList;
    const SeekerPhraseMatcher matcher(text);
    QStringList passed;
    filterRange(*scanList, 0, scanList->size(), matcher, findInPaths, &passed);
    return passed;
}

// ---- The folded copy ----

namespace {

constexpr unsigned char kPathEnd = 0xFF;   // never part of UTF-8
constexpr size_t kPadding = 64;            // past the last path, so block loads stay inside

// Appends a folded code unit as UTF-8. A surrogate is written on its own as three bytes: the
// buffer is only searched for phrases without surrogates, which cannot match inside those.
inline void appendUnit(std::vector<unsigned char> &out, char16_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<unsigned char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<unsigned char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<unsigned char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    }
}

// The phrase's first and last bytes are looked for a block of places at a time; only places
// where both fit are compared in full. Returns the first place in [i, positions) or npos.
// The caller guarantees that s + positions - 1 + n - 1 + block lies inside the buffer.
[[maybe_unused]] size_t findBytesScalar(const unsigned char *s, size_t positions, const unsigned char *p, size_t n, size_t i) {
    for (; i < positions; ++i)
        if (s[i] == p[0] && s[i + n - 1] == p[n - 1] && (n <= 2 || std::memcmp(s + i + 1, p + 1, n - 2) == 0))
            return i;
    return std::string::npos;
}

#if defined(SRK_FILTER_X86)
// The first of a block's candidates (one mask bit per place from i) that is a whole match; npos
// when none is, or when the candidates left lie past the last place (later blocks do too).
inline size_t firstWholeMatch(uint32_t mask, const unsigned char *s, size_t positions, const unsigned char *p,
                              size_t n, size_t i) {
    while (mask) {
        const size_t at = i + size_t(__builtin_ctz(mask));
        if (at >= positions)
            return std::string::npos;
        if (n <= 2 || std::memcmp(s + at + 1, p + 1, n - 2) == 0)
            return at;
        mask &= mask - 1;
    }
    return std::string::npos;
}

size_t findBytesSse2(const unsigned char *s, size_t positions, const unsigned char *p, size_t n, size_t i) {
    const __m128i first = _mm_set1_epi8(char(p[0])), last = _mm_set1_epi8(char(p[n - 1]));
    for (; i < positions; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + n - 1));
        const uint32_t mask =
            uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        const size_t at = firstWholeMatch(mask, s, positions, p, n, i);
        if (at != std::string::npos)
            return at;
    }
    return std::string::npos;
}

__attribute__((target("avx2"))) size_t findBytesAvx2(const unsigned char *s, size_t positions,
                                                     const unsigned char *p, size_t n, size_t i) {
    const __m256i first = _mm256_set1_epi8(char(p[0])), last = _mm256_set1_epi8(char(p[n - 1]));
    for (; i < positions; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + n - 1));
        const uint32_t mask = uint32_t(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        const size_t at = firstWholeMatch(mask, s, positions, p, n, i);
        if (at != std::string::npos)
            return at;
    }
    return std::string::npos;
}
#endif

}  // namespace

bool SeekerFoldedList::isFor(const QStringList &list) const {
    // While the copy holds its share, the list's elements cannot change without the list
    // moving to new storage: the same storage and size mean the same contents.
    return built_ && source_.constData() == list.constData() && source_.size() == list.size();
}

void SeekerFoldedList::clear() {
    source_ = QStringList();
    std::vector<unsigned char>().swap(text_);
    std::vector<size_t>().swap(start_);
    std::vector<unsigned char>().swap(folderText_);
    std::vector<size_t>().swap(folderStart_);
    std::vector<uint32_t>().swap(folderOf_);
    std::vector<qsizetype>().swap(trailingSlash_);
    textEnd_ = folderTextEnd_ = 0;
    built_ = false;
}

namespace {

// Folds `count` units from `s` and appends them as UTF-8.
void appendFolded(std::vector<unsigned char> &out, const char16_t *s, size_t count) {
    const char16_t *fold = foldTable();
    for (size_t k = 0; k < count; ++k)
        appendUnit(out, fold[s[k]]);
}

}  // namespace

void SeekerFoldedList::update(const QStringList &list) {
    if (isFor(list))
        return;
    clear();
    // Each path is split after its last "/": the folder, kept once however many files it
    // holds, and the rest, kept per path. The rest is the name the filter looks at, except
    // for a path ending in "/", whose name lies before its trailing slashes.
    size_t units = 0;
    for (const QString &path : list)
        units += size_t(path.size());
    text_.reserve(units / 2 + size_t(list.size()) + kPadding);
    start_.reserve(size_t(list.size()) + 1);
    folderOf_.reserve(size_t(list.size()));
    std::unordered_map<QStringView, uint32_t> folderIds;
    std::vector<unsigned char> folded;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &path = list.at(i);
        const char16_t *s = reinterpret_cast<const char16_t *>(path.utf16());
        const size_t size = size_t(path.size());
        size_t cut = size;   // units of the folder, its last "/" included
        while (cut > 0 && s[cut - 1] != u'/')
            --cut;
        const QStringView folder(s, qsizetype(cut));
        auto [it, isNew] = folderIds.try_emplace(folder, uint32_t(folderStart_.size()));
        if (isNew) {
            folderStart_.push_back(folderText_.size());
            appendFolded(folderText_, s, cut);
            folderText_.push_back(kPathEnd);
        }
        folderOf_.push_back(it->second);
        start_.push_back(text_.size());
        appendFolded(text_, s + cut, size - cut);
        text_.push_back(kPathEnd);
        if (size > 1 && s[size - 1] == u'/')
            trailingSlash_.push_back(i);
    }
    textEnd_ = text_.size();
    start_.push_back(textEnd_);
    text_.insert(text_.end(), kPadding, kPathEnd);
    folderTextEnd_ = folderText_.size();
    folderStart_.push_back(folderTextEnd_);
    folderText_.insert(folderText_.end(), kPadding, kPathEnd);
    text_.shrink_to_fit();
    source_ = list;
    built_ = true;
}

size_t SeekerFoldedList::memoryBytes() const {
    return text_.capacity() + start_.capacity() * sizeof(size_t) + folderText_.capacity() +
           folderStart_.capacity() * sizeof(size_t) + folderOf_.capacity() * sizeof(uint32_t) +
           trailingSlash_.capacity() * sizeof(qsizetype);
}

size_t SeekerFoldedList::find(const std::vector<unsigned char> &buffer, size_t end,
                              const std::vector<unsigned char> &phrase, size_t from) {
    const size_t n = phrase.size();
    if (from + n > end)
        return std::string::npos;
    const size_t positions = end - n + 1;
    const unsigned char *s = buffer.data();
    static_assert(kPadding >= 32, "a block load may reach 31 bytes past the last place's end");
#if defined(SRK_FILTER_X86)
    if (haveAvx2())
        return findBytesAvx2(s, positions, phrase.data(), n, from);
    return findBytesSse2(s, positions, phrase.data(), n, from);
#else
    return findBytesScalar(s, positions, phrase.data(), n, from);
#endif
}

QStringList SeekerFoldedList::filter(const QStringList &list, const QString &text, bool findInPaths) {
    if (text.isEmpty())
        return list;
    // Qt folds a surrogate pair as one character, and a phrase with "/" may span a folder and
    // the rest of a path: such phrases keep the search of each path.
    for (QChar c : text)
        if (c.isSurrogate() || c == QLatin1Char('/'))
            return seekerFilterPaths(&list, text, findInPaths);
    update(list);
    if (!built_)
        return seekerFilterPaths(&list, text, findInPaths);
    const char16_t *fold = foldTable();
    std::vector<unsigned char> phrase;
    for (QChar c : text)
        appendUnit(phrase, fold[c.unicode()]);

    // A phrase without "/" lies wholly in a path's folder or wholly in the rest.
    std::vector<qsizetype> hits;
    size_t at = 0, path = 0;
    while ((at = find(text_, textEnd_, phrase, at)) != std::string::npos) {
        // The path holding this place: the last whose first byte is at or before it. Places are
        // found in order, so the offsets are walked forward, read once in all.
        while (start_[path + 1] <= at)
            ++path;
        hits.push_back(qsizetype(path));
        at = start_[path + 1];
        ++path;
    }
    std::vector<unsigned char> folderPasses;
    if (findInPaths) {
        bool any = false;
        size_t folder = 0;
        at = 0;
        while ((at = find(folderText_, folderTextEnd_, phrase, at)) != std::string::npos) {
            while (folderStart_[folder + 1] <= at)
                ++folder;
            if (folderPasses.empty())
                folderPasses.assign(folderStart_.size(), 0);
            folderPasses[folder] = 1;
            any = true;
            at = folderStart_[folder + 1];
            ++folder;
        }
        if (any) {   // every path is looked at once: its folder passes, or its rest did
            std::vector<qsizetype> all;
            size_t next = 0;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const bool restPasses = next < hits.size() && hits[next] == i;
                next += restPasses;
                if (restPasses || folderPasses[folderOf_[size_t(i)]])
                    all.push_back(i);
            }
            hits.swap(all);
        }
    } else if (!trailingSlash_.empty()) {
        // A path ending in "/" has its name before those slashes; it is searched on its own.
        const SeekerPhraseMatcher matcher(text);
        std::vector<qsizetype> all;
        all.reserve(hits.size() + trailingSlash_.size());
        size_t h = 0;
        for (const qsizetype i : trailingSlash_) {
            while (h < hits.size() && hits[h] < i)
                all.push_back(hits[h++]);
            if (h < hits.size() && hits[h] == i)
                ++h;   // its rest is empty: not a place the phrase can be
            if (matcher.matches(nameOf(list.at(i))))
                all.push_back(i);
        }
        while (h < hits.size())
            all.push_back(hits[h++]);
        hits.swap(all);
    }

    // Copying a path into the rows reads its place in the list and then its string's
    // reference count, both far apart from the others': they are fetched some rows ahead (the
    // place first, the count later) so the waits overlap. A prefetch never faults.
    constexpr size_t ahead = 8;
    QStringList passed;
    passed.reserve(qsizetype(hits.size()));
    const QString *strings = list.constData();
    for (size_t k = 0; k < hits.size(); ++k) {
        if (k + 2 * ahead < hits.size())
            __builtin_prefetch(strings + hits[k + 2 * ahead]);
        if (k + ahead < hits.size())   // the count sits in the header just before the characters
            __builtin_prefetch(reinterpret_cast<const char *>(strings[hits[k + ahead]].constData()) -
                                   sizeof(QArrayData), 1);
        passed.append(strings[hits[k]]);
    }
    return passed;
}

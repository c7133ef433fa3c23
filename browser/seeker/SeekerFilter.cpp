#include "SeekerFilter.h"

#include <memory>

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

#if defined(SRK_FILTER_X86)
bool SeekerPhraseMatcher::scanSse2(const char16_t *s, size_t m, size_t i, size_t *next) const {
    const size_t n = folded_.size();
    const __m128i firstOr = _mm_set1_epi16(short(firstTest_.orMask)), firstValue = _mm_set1_epi16(short(firstTest_.value));
    const __m128i lastOr = _mm_set1_epi16(short(lastTest_.orMask)), lastValue = _mm_set1_epi16(short(lastTest_.value));
    // The last block is placed to end at the subject's end, overlapping the one before:
    // no position is left to a unit-by-unit loop (a place found twice changes nothing).
    const size_t positions = m - n + 1;
    bool last = false;
    for (; !last && i < positions && n - 1 + 8 <= m; i += 8) {
        if (i + n - 1 + 8 > m) {
            i = m - (n - 1) - 8;
            last = true;
        }
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + n - 1));
        __m128i ea = _mm_cmpeq_epi16(_mm_or_si128(a, firstOr), firstValue);
        __m128i eb = _mm_cmpeq_epi16(_mm_or_si128(b, lastOr), lastValue);
        for (int k = 0; k < firstTest_.otherCount; ++k)
            ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, _mm_set1_epi16(short(firstTest_.others[size_t(k)]))));
        for (int k = 0; k < lastTest_.otherCount; ++k)
            eb = _mm_or_si128(eb, _mm_cmpeq_epi16(b, _mm_set1_epi16(short(lastTest_.others[size_t(k)]))));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(ea, eb)));
        while (mask) {
            const size_t lane = size_t(__builtin_ctz(mask)) / 2;
            mask &= ~(3u << (lane * 2));
            if (middleMatches(s + i + lane))
                return true;
        }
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
        if (i + n - 1 + 16 > m) {
            i = m - (n - 1) - 16;
            last = true;
        }
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + n - 1));
        __m256i ea = _mm256_cmpeq_epi16(_mm256_or_si256(a, firstOr), firstValue);
        __m256i eb = _mm256_cmpeq_epi16(_mm256_or_si256(b, lastOr), lastValue);
        for (int k = 0; k < firstTest_.otherCount; ++k)
            ea = _mm256_or_si256(ea, _mm256_cmpeq_epi16(a, _mm256_set1_epi16(short(firstTest_.others[size_t(k)]))));
        for (int k = 0; k < lastTest_.otherCount; ++k)
            eb = _mm256_or_si256(eb, _mm256_cmpeq_epi16(b, _mm256_set1_epi16(short(lastTest_.others[size_t(k)]))));
        uint32_t mask = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(ea, eb)));
        while (mask) {
            const size_t lane = size_t(__builtin_ctz(mask)) / 2;
            mask &= ~(3u << (lane * 2));
            if (middleMatches(s + i + lane))
                return true;
        }
    }
    *next = i;
    return false;
}
#endif

bool SeekerPhraseMatcher::matchesScalar(QStringView subject) const {
    const char16_t *fold = foldTable();
    const size_t n = folded_.size();
    const size_t m = size_t(subject.size());
    const char16_t *s = subject.utf16();
    for (size_t i = 0; i + n <= m; ++i) {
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
#if defined(SRK_FILTER_X86)
    const char16_t *fold = foldTable();
    const char16_t *s = subject.utf16();
    // Positions whose first and last units may fold to the phrase's are candidates; only
    // those are compared in full. Sixteen positions at a time where the processor can.
    size_t i = 0;
    if (haveAvx2() && scanAvx2(s, m, i, &i))
        return true;
    if (scanSse2(s, m, i, &i))
        return true;
    for (; i + n <= m; ++i) {
        size_t j = 0;
        while (j < n && fold[s[i + j]] == folded_[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
#else
    return matchesScalar(subject);
#endif
}

namespace {

// The paths of [from, to) that pass, in order.
void filterRange(const QStringList &list, qsizetype from, qsizetype to, const SeekerPhraseMatcher &matcher,
                 bool findInPaths, QStringList *passed) {
    for (qsizetype i = from; i < to; ++i) {
        const QString &path = list.at(i);
        QStringView subject(path);
        if (!findInPaths) {
            // The last path component; a trailing "/" is not part of it.
            while (subject.size() > 1 && subject.endsWith(QLatin1Char('/')))
                subject.chop(1);
            const qsizetype slash = subject.lastIndexOf(QLatin1Char('/'));
            if (slash >= 0 && subject.size() > 1)
                subject = subject.mid(slash + 1);
        }
        if (matcher.matches(subject))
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

#pragma once
// The Seeker's filter: one literal phrase, searched case-insensitively in each file's name or,
// with "Find In Paths", in its whole path. Plain logic; runs on the main thread.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Finds one phrase in texts ignoring letter case. Equal to QStringView::contains with
// Qt::CaseInsensitive (simple case folding of each character), but built for scanning
// hundreds of thousands of paths per keystroke: the first and last characters of the phrase
// are looked for eight at a time and only those places are compared in full.
class SeekerPhraseMatcher {
public:
    explicit SeekerPhraseMatcher(const QString &phrase);
    bool matches(QStringView subject) const;

private:
    // Compares the phrase in full at every place from `from` in the m units of s.
    bool matchesFrom(const char16_t *s, size_t m, size_t from) const;
    // The block scans: candidates for the phrase at i .. i+7 (SSE2) or i .. i+15 (AVX2), from
    // position `from`; the rest of the subject is left to the caller. *next is where they stopped.
    bool scanSse2(const char16_t *s, size_t m, size_t from, size_t *next) const;
    bool scanAvx2(const char16_t *s, size_t m, size_t from, size_t *next) const;
    // Compares the phrase's middle at a candidate whose first and last units fit.
    bool middleMatches(const char16_t *at) const;
    // Whether a candidate of a block scan's mask (two bits per 16-bit lane) is a whole match.
    bool anyLaneMatches(uint32_t mask, const char16_t *block) const;
    QString phrase_;
    std::vector<char16_t> folded_;      // the phrase, case-folded
    std::array<char16_t, 4> firstSet_{}; // every code unit that folds to the phrase's first unit
    std::array<char16_t, 4> lastSet_{};  // ... to its last unit
    int firstCount_ = 0, lastCount_ = 0;
    // The sets as the block scans test them: an ASCII letter and its other case are one test,
    // (unit | 0x20) == lower case letter; the other variants are tested one by one.
    struct UnitTest {
        char16_t orMask = 0;
        char16_t value = 0;
        std::array<char16_t, 4> others{};
        int otherCount = 0;
    };
    UnitTest firstTest_, lastTest_;
    bool useQt_ = false;                 // phrases with surrogate pairs or many fold variants
};

// The filtered list (`seekerFilter:`): the paths of `scanList` (null: none) that pass the
// filter `text` taken exactly as typed, in scan-list order. An empty text passes every path.
// The subject is the path's last component, or the whole path when `findInPaths` is set.
QStringList seekerFilterPaths(const QStringList *scanList, const QString &text, bool findInPaths);

// A compact folded copy of a scan list, kept beside it so that filtering per keystroke reads
// a few contiguous buffers instead of every path's own UTF-16 string. Each path is split after
// its last "/": the folder is kept once however many files it holds, the rest once per path.
// Both are case-folded code unit by code unit and written as UTF-8, each followed by 0xFF (a
// byte UTF-8 never uses, so no match spans two entries). A phrase is folded the same way and
// found as plain bytes; the result is the same as seekerFilterPaths(), in the same order.
//
// The copy holds a share of the list it was made from. Changing the list detaches it from
// that share, so isFor() tells reliably whether the copy is still in step with a list.
class SeekerFoldedList {
public:
    // Makes the copy from `list` unless it is already made from it.
    void update(const QStringList &list);
    bool isFor(const QStringList &list) const;
    void clear();
    // The paths of `list` that pass the filter, as seekerFilterPaths(&list, text, findInPaths);
    // brings the copy in step with `list` first when the list has changed since.
    QStringList filter(const QStringList &list, const QString &text, bool findInPaths);
    // Bytes held by the copy (the list's own strings not counted).
    size_t memoryBytes() const;

private:
    // The first place at or after `from` where `phrase` occurs in buffer[0, end), or npos.
    static size_t find(const std::vector<unsigned char> &buffer, size_t end, const std::vector<unsigned char> &phrase,
                       size_t from);
    QStringList source_;                     // a share of the list the copy was made from
    std::vector<unsigned char> text_;        // each path's rest after its folder; padded
    size_t textEnd_ = 0;                     // where the padding begins
    std::vector<size_t> start_;              // each rest's first byte; one more entry at the end
    std::vector<unsigned char> folderText_;  // each folder once; padded
    size_t folderTextEnd_ = 0;
    std::vector<size_t> folderStart_;        // each folder's first byte; one more at the end
    std::vector<uint32_t> folderOf_;         // each path's folder
    std::vector<qsizetype> trailingSlash_;   // the paths ending in "/", in list order
    bool built_ = false;
};

// The texts of the conversion error dialog, shared by the task (which decides) and the worker
// jobs (which export and tag), so that the same failure reads the same wherever it is found.
#pragma once

namespace conversion_texts {
inline constexpr const char *kSourceGone = "The original file can't be found.";
inline constexpr const char *kSourceGoneDetail =
    "Make sure the location of the file hasn't changed during the conversion process.";
inline constexpr const char *kNotWritable = "The destination folder is not writable.";
inline constexpr const char *kNotWritableDetail =
    "Make sure you have write permissions for the destination folder, or choose a different destination.";
inline constexpr const char *kAnalyzeFailed = "An error occurred while analyzing the encoded file.";
inline constexpr const char *kEncodingFailed = "An error occurred during the encoding process.";
inline constexpr const char *kEncodingFailedDetail =
    "The selected settings may not be supported by the encoder for this specific file.";
inline constexpr const char *kNoAudio = "The file holds no audio that can be decoded.";
inline constexpr const char *kNoAudioDetail =
    "It may hold only pictures, chapters or text, or audio in a form that cannot be read; the original is unchanged.";
inline constexpr const char *kTagsFailed = "An error occurred while adding text tags to the AAC file.";
inline constexpr const char *kTagsFailedDetail = "The converted file was removed; the original is unchanged.";
inline constexpr const char *kLibraryFailed = "An error occurred while updating the iTunes Music Library.";
inline constexpr const char *kDeleteFailed = "An error occurred while trying to delete the original file.";
inline constexpr const char *kDeleteFailedDetail =
    "The original file might be on a locked volume or in a read-only folder.";
inline constexpr const char *kNoMemory = "There is not enough memory to proceed.";
inline constexpr const char *kNoMemoryDetail = "Weird, I'm not trying to allocate that much stuff.";
inline constexpr const char *kTooDeep = "Too many nested folders.";
inline constexpr const char *kTooDeepDetail = "Try dragging the subfolders instead.";
// Why a file below the deepest folder a folder walk enters is skipped; such a skip is a failure
// for the command line's exit status (the user asked for the file and it was not converted).
inline constexpr const char *kTooDeepSkip = "more than 64 nested folders deep; drag its folder instead";
inline constexpr const char *kNoDestination = "The destination folder for the current file could not be found.";
inline constexpr const char *kNoDestinationDetail = "Make sure the preferences are correctly set.";
inline constexpr const char *kDiskFull = "The destination disk is full.";
inline constexpr const char *kStoppedByUser = "Stopped before it was converted.";
inline constexpr const char *kNameTaken = "There are already 100 files of that name in the destination folder.";
}  // namespace conversion_texts

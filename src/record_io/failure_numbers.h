// The numbers of the failures this program reports, each under one name. Every one is a row of
// the message catalogue, which checks them where it is defined. Here, below the reader and the
// writer, since they report failures too.
#pragma once

namespace failure {

inline constexpr int kPermissionDenied = 9;
inline constexpr int kEndOfFileDuringRead = 24;
inline constexpr int kCloseError = 28;
inline constexpr int kFileNotFound = 29;
inline constexpr int kOpenFailure = 30;
inline constexpr int kEndFileError = 33;
inline constexpr int kWriteError = 38;
inline constexpr int kErrorDuringRead = 39;
inline constexpr int kNoMemory = 41;
inline constexpr int kNoSuchDevice = 42;
inline constexpr int kFileNameError = 43;
inline constexpr int kReadOnly = 47;
inline constexpr int kSyntaxError = 59;
inline constexpr int kInputConversionError = 64;
inline constexpr int kRecordOverflow = 66;
inline constexpr int kIgnoredVariable = 96;  // a variable's value had the wrong form
inline constexpr int kNoMemoryForBuffer = 98;
inline constexpr int kBadRecordLength = 99;
inline constexpr int kBadBlockSize = 106;
inline constexpr int kBadBufferCount = 107;
inline constexpr int kOtherException = 172;  // a program exception without a row of its own
inline constexpr int kConsoleEvent = 200;

// All of the above, for the catalogue's check.
inline constexpr int kNamed[] = {
    kPermissionDenied, kEndOfFileDuringRead, kCloseError, kFileNotFound, kOpenFailure, kEndFileError,
    kWriteError, kErrorDuringRead, kNoMemory, kNoSuchDevice, kFileNameError, kReadOnly, kSyntaxError,
    kInputConversionError, kRecordOverflow, kIgnoredVariable, kNoMemoryForBuffer, kBadRecordLength,
    kBadBlockSize, kBadBufferCount, kOtherException, kConsoleEvent,
};

}  // namespace failure

#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

// Reading files that come from outside without being held up or swamped by them.

// An open regular file: its descriptor (the caller closes it) and its size when it was opened.
struct OpenedFile {
    int fd = -1;
    qint64 size = 0;
};

// Opens a file for reading without blocking (a FIFO or a device never holds the caller up) and keeps it only
// when the open descriptor is a regular file. Failures carry the step and the system error number.
Result<OpenedFile> openRegularFile(const QString &path, const QString &step);

// The bytes of an open regular file from its start, at most maxBytes: a size over the limit is refused before
// anything is allocated, and a file that grows past the limit while it is read is refused too.
Result<QByteArray> readOpenedFile(const OpenedFile &file, qint64 maxBytes, const QString &step);

// Reads exactly length bytes at offset without moving the descriptor's position, retrying interrupted reads.
// False on an error or when the file ends first.
bool readFullyAt(int fd, qint64 offset, void *buffer, qint64 length);

// openRegularFile and readOpenedFile in one.
Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, const QString &step);

#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// Runs a program to its end and keeps what it writes to standard output; its standard error is
// thrown away and its standard input is this process's. File names among the arguments may
// carry bytes that are not UTF-8 (see NativePath).
namespace OutputCapture {

// The program's whole standard output, once the program has ended; none when it cannot start
// or has not ended within `timeoutMs`, in which case it is killed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs);

} // namespace OutputCapture

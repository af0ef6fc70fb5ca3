#pragma once
// Failures of work nobody waits for, and the text a caught failure shows.

#include "base/task.h"

#include <QString>

#include <exception>

namespace korvel {

// Runs `work` to its end and drops its failure: for work started and left to itself.
Task<> ignoringFailure(Task<> work);

// The failure's what(), or `fallback` for a failure that is no std::exception.
QString failureText(std::exception_ptr error, const QString& fallback = QStringLiteral("Unknown error"));

}  // namespace korvel

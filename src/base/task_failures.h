#pragma once
// Failures of work nobody waits for, and the text a caught failure shows.

#include "base/task.h"

#include <QString>

#include <exception>

namespace korvel {

// Runs `work` to its end and drops its failure: for work started and left to itself.
Task<> ignoringFailure(Task<> work);

// The sentence of one of Korvel's own failures (an ApiException's message, a format, state or
// file error's text), or `fallback`, the place's own sentence, for any other failure.
QString failureText(std::exception_ptr error, const QString& fallback = QStringLiteral("Unknown error"));

}  // namespace korvel

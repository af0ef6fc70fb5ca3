#pragma once
// The small edits of an open project from the review: its name, the photo order, an earlier
// version of a photo and the pause of its waiting photos. Each is one busy step with one request
// whose reply, when it is the open project's record, replaces it.

#include "review/follow_up_host.h"

#include <QString>

#include <string>

namespace korvel {

inline constexpr int kProjectNameLimit = 180;
inline const QString kRenameReason = QStringLiteral("Enter a name to save.");
inline const QString kUnexpectedReply = QStringLiteral("The korvel returned an unexpected reply. Your project is unchanged.");
inline const QString kVersionsChanged = QStringLiteral("The saved versions changed. Open Compare versions again.");
inline const QString kRestoredNotice = QStringLiteral("Earlier photo restored. Existing versions stay available.");

// Why "Save" of the rename is disabled, empty when it is enabled.
QString renameSaveReason(const QString& name);
// The version cells of a slide: the current photo, then its history newest first.
VersionCompareDialog versionCompareDialog(const Json& slide);
// The photo of a history entry: the entry itself when it is a text, else its `asset`.
std::string historyPhoto(const Json& entry);

// A reply that is the record of project `projectId` replaces the open one (when that project is
// still open); any other reply leaves it and the project is read again. A read that is no record
// either fails with `kUnexpectedReply`.
Task<> applyProjectReply(FollowUpHost* host, std::string projectId, Json reply);

Task<> renameProject(FollowUpHost& host);
Task<> moveSlide(FollowUpHost& host, int index, int step);
Task<> compareImageVersions(FollowUpHost& host, Json slide);
// Pauses the waiting photos unless the project is paused, then resumes them.
Task<> controlQueue(FollowUpHost& host);

}  // namespace korvel

#pragma once
// What the device library takes from the floors above it, installed once when the App starts and
// before any library opens: the worker's job steps, the dashboard's projection and media
// signature, the account's creator profile and the batch workflow's photo rules.

namespace korvel {

void installDeviceLibraryHooks();

}  // namespace korvel

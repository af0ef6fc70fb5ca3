#pragma once
// Settings every Korvel process makes once at start, before any library does its own set-up.

namespace korvel {

// The allocator's settings, and OpenSSL's state kept until the process is gone: OpenSSL would
// otherwise free its locks in an exit handler while library threads (GStreamer's ICE and DTLS
// workers) may still end and reach them in their thread-local clean-up.
void prepareProcess();

}  // namespace korvel

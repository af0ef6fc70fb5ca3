#pragma once
// Listing photos by path on a loopback HTTPS host ("img.test"), for the screens that show them.

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QColor>
#include <map>

namespace korvel::testing {

// The six product colours the screen tests draw their photos in.
inline const QColor kListingColours[] = {QColor(0x6C, 0x4B, 0xD8), QColor(0xE0, 0x7A, 0x3F), QColor(0x2F, 0x8F, 0x7A),
                                         QColor(0xC9, 0x3F, 0x6B), QColor(0x3D, 0x6F, 0xC4), QColor(0x8A, 0x8A, 0x3A)};

struct ListingPhotoHost {
  TestCertificate certificate = TestCertificate::issuedFor({"img.test"});
  // Path → JPEG bytes; any other path is 404.
  std::map<QByteArray, QByteArray> photos;
  FakeHttpServer server{[this](const FakeRequest& request) {
                          FakeResponse r;
                          auto found = photos.find(request.path);
                          if (found == photos.end()) {
                            r.status = 404;
                            return r;
                          }
                          r.headers.emplace_back("Content-Type", "image/jpeg");
                          r.body = found->second;
                          return r;
                        },
                        certificate};
};

}  // namespace korvel::testing
